/*
 * Picks a linear solver by name and puts the same checks around every solve. `solve` prepares the
 * starting vector and hands over to `refine`, which calls the solver's `solve_checked` and records
 * the outcome. Without a usable result x is filled with NaN, so that it cannot pass for a
 * solution.
 */
#include "orbenta/solver/LinearSolver.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "orbenta/solver/LinearSolverEigen.hpp"
#include "orbenta/solver/LinearSolverHypre.hpp"

namespace orbenta {
namespace {

/// The solver that `create` makes of the name `solver`.
std::string resolved(const std::string& solver) { return solver.empty() ? "Eigen::SimplicialLDLT" : solver; }

}  // namespace

std::unique_ptr<LinearSolver> LinearSolver::create(const std::string& solver, const std::string& precond) {
  if (solver == "Hypre") return std::make_unique<LinearSolverHypre>();
  // An empty name becomes the default direct solver here. `precond` matters only to the iterative
  // solvers, which are tried last.
  if (auto direct = create_eigen_direct_solver(resolved(solver))) return direct;
  if (auto iterative = create_eigen_iterative_solver(solver, precond)) return iterative;
  throw std::runtime_error("Unrecognized solver type: " + solver);
}

bool LinearSolver::is_direct(const std::string& solver) {
  // Makes a solver just to see whether there is one. False does not show that the name is known:
  // it is `create` that throws for an unknown one.
  return create_eigen_direct_solver(resolved(solver)) != nullptr;
}

std::vector<std::string> LinearSolver::availableSolvers() {
  return {"Eigen::SimplicialLDLT", "Eigen::SparseLU", "Hypre",        "Eigen::ConjugateGradient",
          "Eigen::BiCGSTAB",       "Eigen::GMRES",    "Eigen::MINRES"};
}

std::vector<std::string> LinearSolver::availablePrecond() {
  return {"Eigen::IdentityPreconditioner", "Eigen::DiagonalPreconditioner", "Eigen::IncompleteCholesky",
          "Eigen::IncompleteLUT"};
}

LinearSolver::Outcome LinearSolver::solve(const Eigen::Ref<const Eigen::VectorXd>& b, Eigen::Ref<Eigen::VectorXd> x) {
  // A solver that takes no start gets zeros, so the old contents of x do not reach it.
  if (!takes_start()) x.setZero();
  return refine(b, x, 0);
}

LinearSolver::Outcome LinearSolver::refine(const Eigen::Ref<const Eigen::VectorXd>& b, Eigen::Ref<Eigen::VectorXd> x,
                                           double residual_tolerance) {
  if (b.size() == 0) return outcome_ = {.succeeded = true};
  // Zero is the exact solution for a zero right-hand side, and a start with NaN or infinity would
  // carry over into the iteration.
  if (b.isZero(0) || !x.allFinite()) x.setZero();
  // The caller's tolerance is absolute and the one passed on is relative to the norm of b: 1e-6
  // with a norm of 100 becomes 1e-8.
  outcome_ =
      b.allFinite() ? solve_checked(b, x, residual_tolerance > 0 ? residual_tolerance / b.norm() : 0) : no_solution;
  if (std::isnan(outcome_.residual) || !x.allFinite()) {
    outcome_ = {.iterations = outcome_.iterations, .residual = no_solution.residual};
    x.setConstant(std::numeric_limits<double>::quiet_NaN());
  }
  return outcome_;
}

LinearSolver::Outcome LinearSolver::judge(int iterations, double residual, double tolerance) {
  // Eigen's default tolerance is the machine epsilon, which rounding may keep out of reach of a perfectly good solve.
  constexpr double always_enough = 1e-10;
  // With a tolerance of 1e-16 a residual of 1e-12 still succeeds. A NaN residual fails the
  // comparison.
  return {residual <= std::max(tolerance, always_enough), iterations, residual};
}

std::vector<int> interleaved_components(int n_nodes, int size) {
  // Three nodes of size 2 give 0, 1, 0, 1, 0, 1. The cast comes before the product, which could
  // overflow an int.
  std::vector<int> components(static_cast<size_t>(n_nodes) * size);
  for (size_t i = 0; i < components.size(); ++i) components[i] = static_cast<int>(i % size);
  return components;
}

}  // namespace orbenta
