/*
 * Solves a linear system with prescribed values at some unknowns and rejects a result that does
 * not satisfy it. After a check of sizes and indices, the fixed unknowns are eliminated from A and
 * f in place, and the given solver runs on the outcome. The residual is then computed afresh; if
 * it is too large and there are pressure unknowns, a copy of the system goes to a sparse LU before
 * an error is thrown.
 */
#include "orbenta/solver/dirichlet_solve.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <optional>

#include "orbenta/solver/matrix_stats.hpp"
#include "orbenta/utils/Logger.hpp"

namespace orbenta {
namespace {

// Runs before anything is modified, because the elimination indexes its vectors with these
// unknowns unchecked.
void check_system(const SparseMatrix& A, const Eigen::VectorXd& f, std::span<const int> dirichlet_dofs) {
  if (A.rows() != f.size() || A.cols() != f.size()) {
    throw std::invalid_argument(fmt::format("[dirichlet_solve] a {} x {} matrix meets a right-hand side of {} entries",
                                            A.rows(), A.cols(), f.size()));
  }
  for (const int dof : dirichlet_dofs) {
    if (dof < 0 || dof >= f.size()) {
      throw std::invalid_argument(fmt::format("[dirichlet_solve] no unknown {} among {}", dof, f.size()));
    }
  }
}

/// Incomplete factorisations need a stored diagonal, even where it is zero.
void store_whole_diagonal(SparseMatrix& A) {
  if ((A.diagonal().array() != 0).all()) return;
  SparseMatrix identity(A.rows(), A.cols());
  identity.setIdentity();
  // A sparse sum stores the union of both patterns, so each missing diagonal entry appears as an
  // explicit zero and no value changes.
  A = A + 0.0 * identity;
}

/// Returns what went wrong, or nothing.
std::optional<std::string> try_solve(LinearSolver& solver, const SparseMatrix& A, const Eigen::VectorXd& f,
                                     Eigen::VectorXd& u) {
  solver.analyzePattern(A);
  solver.factorize(A);
  const LinearSolver::Outcome outcome = solver.solve(f, u);

  // On a matrix that is singular up to rounding, a solver may be content with a huge vector that solves nothing.
  const double plausible_residual = std::max(1e-4, 100 * outcome.residual);
  const double misfit = (A * u - f).norm();
  // A NaN misfit fails this comparison too. With an estimate of 1e-10 the bound is 1e-4 of the
  // norm of f; with 1e-3 it is 0.1.
  if (outcome.succeeded && misfit <= plausible_residual * f.norm()) return std::nullopt;
  const char* hint = std::isnan(misfit) ? " (the system is singular, not finite or of a kind it cannot solve)" : "";
  return fmt::format("The linear solver {} failed: relative residual {:.3g}{}", solver.name(), misfit / f.norm(), hint);
}

/// Whether adding a constant to all pressures changes no equation, as in a flow that is enclosed on every side.
bool pressure_floats(const SparseMatrix& A, int n_pressure_dofs) {
  // The pressures must be the last unknowns. The product below sums their columns, which cancel
  // when a constant pressure has no effect.
  const auto columns = A.rightCols(n_pressure_dofs);
  return (columns * Eigen::VectorXd::Ones(n_pressure_dofs)).norm() <= 1e-10 * columns.norm();
}

// A and f are copies, so fixing a pressure here leaves the caller's system as it was.
std::optional<std::string> try_solve_indefinite(SparseMatrix A, Eigen::VectorXd f, Eigen::VectorXd& u,
                                                int n_pressure_dofs) {
  if (pressure_floats(A, n_pressure_dofs)) {
    // Fixing the last pressure at zero picks one solution out of those that differ by a constant.
    const int grounded = static_cast<int>(f.size()) - 1;
    f(grounded) = 0;
    eliminate_dirichlet(A, f, {&grounded, 1});
  }
  return try_solve(*LinearSolver::create("Eigen::SparseLU", ""), A, f, u);
}

Eigen::Vector4d spectrum_or_nan(const SparseMatrix& A) {
  try {
    return compute_specturm(A);
  } catch (const std::invalid_argument&) {
    return Eigen::Vector4d::Constant(std::numeric_limits<double>::quiet_NaN());
  }
}

}  // namespace

Eigen::Vector4d dirichlet_solve(LinearSolver& solver, SparseMatrix& A, Eigen::VectorXd& f,
                                std::span<const int> dirichlet_dofs, Eigen::VectorXd& u,
                                const DirichletSolveOptions& options) {
  check_system(A, f, dirichlet_dofs);
  eliminate_dirichlet(A, f, dirichlet_dofs);
  if (!options.save_path.empty()) save_matrix_market(A, options.save_path);
  // A vector of the right size is kept as the start for solvers that use one.
  if (u.size() != f.size()) u.setZero(f.size());

  auto failure = try_solve(solver, A, f, u);
  if (failure && options.n_pressure_dofs > 0) {
    logger().warn("{}. Solving the mixed system with Eigen::SparseLU instead.", *failure);
    failure = try_solve_indefinite(A, f, u, options.n_pressure_dofs);
  }
  if (failure) throw SolveError(*failure);

  // The elimination left the prescribed values in f, so this removes the solver's error at the
  // fixed unknowns.
  for (const int dof : dirichlet_dofs) u(dof) = f(dof);
  return options.compute_spectrum ? spectrum_or_nan(A) : Eigen::Vector4d::Zero();
}

// On entry f holds the prescribed value at each fixed unknown. Rows and columns are both cleared,
// which keeps a symmetric matrix symmetric.
void eliminate_dirichlet(SparseMatrix& A, Eigen::VectorXd& f, std::span<const int> dirichlet_dofs) {
  std::vector<char> is_fixed(f.size(), false);
  Eigen::VectorXd known = Eigen::VectorXd::Zero(f.size());
  for (const int dof : dirichlet_dofs) {
    is_fixed[dof] = true;
    known(dof) = f(dof);
  }
  // Needs the couplings that the pruning removes. For 2 x + 3 y = 10 with y fixed at 2, the
  // right-hand side becomes 4 and the entry 3 can go.
  f -= A * known;

  store_whole_diagonal(A);
  A.prune([&](int row, int column, double) { return row == column || !(is_fixed[row] || is_fixed[column]); });
  for (const int dof : dirichlet_dofs) {
    // The diagonal entry is already stored, so this inserts nothing. A repeated unknown just
    // writes the same values again.
    A.coeffRef(dof, dof) = 1;
    f(dof) = known(dof);
  }
}

void save_matrix_market(const SparseMatrix& A, const std::string& path) {
  std::ofstream file(path);
  file << fmt::format("%%MatrixMarket matrix coordinate real general\n{} {} {}\n", A.rows(), A.cols(), A.nonZeros());
  for (Eigen::Index column = 0; column < A.outerSize(); ++column) {
    for (SparseMatrix::InnerIterator entry(A, column); entry; ++entry) {
      // Matrix Market counts from 1, and 17 decimals in scientific form let a double be read back
      // exactly.
      file << fmt::format("{} {} {:.17e}\n", entry.row() + 1, column + 1, entry.value());
    }
  }
  // Closing flushes the buffer, so the check below also sees a failure of the last write.
  file.close();
  if (!file) logger().error("Failed to write the matrix to {}", path);
}

}  // namespace orbenta
