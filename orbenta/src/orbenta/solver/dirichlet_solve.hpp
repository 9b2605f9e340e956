#pragma once

#include <Eigen/Core>
#include <span>
#include <stdexcept>
#include <string>

#include "orbenta/solver/LinearSolver.hpp"

namespace orbenta {

/// A linear solve that gave no solution.
struct SolveError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct DirichletSolveOptions {
  std::string save_path = {};  ///< when not empty, receives the eliminated matrix in Matrix Market format
  bool compute_spectrum = false;

  /// How many of the last unknowns are the pressures of a mixed formulation. Such a system is indefinite, which the
  /// default solver cannot handle, so a failed solve is tried again with SparseLU, after a warning.
  int n_pressure_dofs = 0;
};

/// Solves A u = f, where the entries of `f` at `dirichlet_dofs` are the prescribed values of `u`.
///
/// `A` and `f` are replaced by the system that was solved: identity rows and columns at the Dirichlet dofs, and the
/// known values moved to the right. A `u` of the right size is the start of an iterative solver.
/// Returns `compute_specturm` of the new matrix when asked to, and four zeros otherwise.
/// Throws `std::invalid_argument` when sizes or indices do not fit and `SolveError` when the solve fails.
Eigen::Vector4d dirichlet_solve(LinearSolver& solver, SparseMatrix& A, Eigen::VectorXd& f,
                                std::span<const int> dirichlet_dofs, Eigen::VectorXd& u,
                                const DirichletSolveOptions& options = {});

/// Turns A u = f, where the entries of `f` at `dirichlet_dofs` are the prescribed values of `u`, into the symmetric
/// system that `dirichlet_solve` solves: [A_FF 0; 0 I] u = [f_F − A_FD f_D; f_D].
void eliminate_dirichlet(SparseMatrix& A, Eigen::VectorXd& f, std::span<const int> dirichlet_dofs);

/// Writes a real general matrix in Matrix Market coordinate format. Logs an error when that fails.
void save_matrix_market(const SparseMatrix& A, const std::string& path);

}  // namespace orbenta
