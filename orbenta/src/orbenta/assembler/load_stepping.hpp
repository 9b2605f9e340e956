#pragma once

#include <Eigen/Core>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "orbenta/assembler/RhsAssembler.hpp"
#include "orbenta/solver/LinearSolver.hpp"

namespace orbenta {

struct LoadStepping {
  /// Receives a load factor and a displacement.
  using Observer = std::function<void(double, const Eigen::VectorXd&)>;

  int n_steps = 4;                   ///< when none fails
  std::string nl_solver = "newton";  ///< or "lbfgs"
  std::string line_search = "armijo";

  std::string solver_type = LinearSolver::defaultSolver();
  std::string precond_type = LinearSolver::defaultPrecond();
  nlohmann::json solver_params = {};

  std::string hessian_path = {};  ///< when not empty, receives the matrix of each step's prediction
  Observer on_prediction = {};    ///< sees the start of each attempt
  Observer on_equilibrium = {};   ///< sees the unloaded body, then the result of each step
};

struct Equilibrium {
  Eigen::VectorXd displacement;
  nlohmann::json solver_info;  ///< Newton's report on the last step; null for L-BFGS
};

/// Finds the equilibrium of a hyperelastic body under `final_rhs` by raising the load factor from 0 to 1.
///
/// Each step predicts the displacement by a linearisation at the last equilibrium, then minimises the energy from
/// there. A step that fails is halved. Throws `SolveError` once it is below 1/1024 of the first, and
/// `std::invalid_argument` for unknown names or fewer than one step.
Equilibrium solve_by_load_stepping(const RhsAssembler& rhs_assembler, const BoundaryConditions& boundary,
                                   const Eigen::VectorXd& final_rhs, const LoadStepping& settings);

}  // namespace orbenta
