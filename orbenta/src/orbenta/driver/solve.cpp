/*
 * Drives a run from the bases to the solution and contains the linear solve that static and
 * time-dependent problems share. `solve_problem` clears old results, checks that the assembled
 * parts fit together and then picks time stepping, one linear solve or load stepping. Linear
 * systems pass through `solve_dirichlet`, with a solver from `create_solver`. Their result holds
 * displacement and pressure in one vector until `sol_to_pressure` splits it, once per solve.
 */
#include <stdexcept>

#include "orbenta/assembler/AssemblerUtils.hpp"
#include "orbenta/driver/State.hpp"
#include "orbenta/solver/dirichlet_solve.hpp"
#include "orbenta/utils/Stopwatch.hpp"

namespace orbenta {
namespace {

// Rejects systems whose parts disagree before a solver sees them. A linear formulation counts its
// unknowns by the rows of the stiffness matrix; a nonlinear one needs no such matrix and has one
// unknown per basis and dimension, so 100 bases in space call for a right-hand side of 300
// entries.
void check_system(const State& state, bool is_linear) {
  if (state.rhs.size() == 0 || (is_linear && state.stiffness.rows() == 0)) {
    throw std::runtime_error("The system is not assembled");
  }
  const Eigen::Index n_unknowns = is_linear ? state.stiffness.rows() : state.n_bases * state.mesh->dimension();
  const bool mass_fits = !state.problem->is_time_dependent() || state.mass.rows() == n_unknowns;
  if (state.rhs.size() != n_unknowns || !mass_fits) {
    throw std::invalid_argument(
        fmt::format("[State] the formulation \"{}\" does not fit the problem \"{}\": {} unknowns against {}",
                    state.formulation(), state.problem->name(), n_unknowns, state.rhs.size()));
  }
  // `solve_problem` sends any time-dependent problem to the integrators, which work with a
  // constant stiffness matrix, so a nonlinear formulation has to be stopped here.
  if (!is_linear && state.problem->is_time_dependent()) {
    throw std::invalid_argument(
        fmt::format("[State] \"{}\" cannot solve a time-dependent problem", state.formulation()));
  }
}

}  // namespace

void State::build_and_solve() {
  build_basis();
  build_polygonal_basis();
  assemble_rhs();
  assemble_stiffness_mat();
  solve_problem();
}

void State::solve_problem() {
  // Cleared before the checks, so that a system they reject does not leave an earlier run's
  // solution behind.
  discard_solution();
  spectrum.setZero();
  const Stopwatch stopwatch;
  logger().info("Solving {} with", formulation());

  const bool is_linear = AssemblerUtils::instance().is_linear(formulation());
  check_system(*this, is_linear);
  if (const auto path = export_setting<std::string>("full_mat"); !path.empty()) save_matrix_market(stiffness, path);

  try {
    if (problem->is_time_dependent()) {
      solve_in_time();
    } else if (is_linear) {
      solve_linear();
    } else {
      solve_nonlinear();
    }
  } catch (...) {
    discard_solution();  // the last step that succeeded must not pass for the solution
    throw;
  }
  solving_time = stopwatch.log_took();
}

void State::solve_linear() {
  const auto solver = create_solver();
  // The solve takes the matrix and the vector by mutable reference. Working on copies keeps
  // `stiffness` and `rhs` as they were assembled.
  SparseMatrix A = stiffness;
  Eigen::VectorXd b = rhs;
  solve_dirichlet(*solver, A, b, sol, true);

  solver_info = nullptr;
  solver->getInfo(solver_info);
  // The residual needs `sol` at full length, pressure included, to match the columns of A, so it
  // is computed before the split.
  logger().debug("Solver error: {}", (A * sol - b).norm());
  sol_to_pressure();
}

std::unique_ptr<LinearSolver> State::create_solver() const {
  auto solver = LinearSolver::create(setting<std::string>("solver_type"), setting<std::string>("precond_type"));
  // A mixed system ends with pressure unknowns, which do not follow the pattern of
  // `solution_size()` components per basis.
  if (solution_size() > 1 && !is_mixed()) solver->setComponents(interleaved_components(n_bases, solution_size()));
  solver->setParameters(args.at("solver_params"));
  logger().info("{}...", solver->name());
  return solver;
}

/// Only the first system of a run has its spectrum computed.
void State::solve_dirichlet(LinearSolver& solver, SparseMatrix& A, Eigen::VectorXd& b, Eigen::VectorXd& x,
                            bool is_first) {
  const DirichletSolveOptions options = {.save_path = export_setting<std::string>("stiffness_mat"),
                                         .compute_spectrum = is_first && export_setting<bool>("spectrum"),
                                         .n_pressure_dofs = n_pressure_bases};
  const Eigen::Vector4d extremes = dirichlet_solve(solver, A, b, boundary_nodes, x, options);
  // Without this condition the later steps of a time-dependent run would overwrite the spectrum of
  // the first.
  if (options.compute_spectrum) spectrum = extremes;
}

void State::sol_to_pressure() {
  // The tail must be copied before `sol` is cut. With 10 unknowns, 3 of them pressures, `pressure`
  // takes entries 7 to 9 and `sol` keeps the first 7; a second call would cut off displacements.
  pressure = sol.tail(n_pressure_bases);
  sol.conservativeResize(sol.size() - n_pressure_bases);
}

void State::save_step(const std::string& name) const {
  save_vtu("step_" + name + ".vtu");
  save_wire("step_" + name + ".obj", false);
}

}  // namespace orbenta
