#include <functional>

#include "orbenta/driver/State.hpp"
#include "orbenta/solver/LinearSolver.hpp"
#include "orbenta/utils/Logger.hpp"

namespace orbenta {
namespace {

using Eigen::VectorXd;

/// What a time integrator works with.
struct Dynamics {
  const State& state;
  RhsAssembler data;
  BoundaryConditions boundary;
  double dt;

  /// Solves A x = b, where b holds the prescribed values of x at the Dirichlet unknowns.
  std::function<VectorXd(SparseMatrix A, VectorXd b)> solve;
};

/// Takes the solution at time t − dt to that at t, followed by its pressure if it has one.
using Integrator = std::function<VectorXd(const VectorXd& u, double t)>;

/// M u' + K u = f
Integrator implicit_euler(const Dynamics& dynamics) {
  return [&dynamics](const VectorXd& u, double t) {
    const auto& [state, data, boundary, dt, solve] = dynamics;
    const VectorXd f = data.compute_energy_grad(boundary, state.rhs, t);
    VectorXd b = state.mass.leftCols(u.size()) * u;
    b.head(u.size()) += dt * f.head(u.size());
    for (const int dof : boundary.boundary_nodes) b(dof) = f(dof);
    return solve(state.mass + dt * state.stiffness, b);
  };
}

/// M u'' + K u = f, with the average acceleration over each step (β = 1/4, γ = 1/2), which conserves energy.
Integrator newmark(const Dynamics& dynamics) {
  return [&dynamics, v = dynamics.data.initial_velocity(), a = dynamics.data.initial_acceleration()](const VectorXd& u,
                                                                                                     double t) mutable {
    const auto& [state, data, boundary, dt, solve] = dynamics;
    BoundaryConditions dirichlet = boundary;
    dirichlet.local_neumann_boundary = {};

    const VectorXd f = state.problem->is_linear_in_time() ? state.rhs : data.loads(boundary, t);
    const VectorXd predicted = u + dt * v + dt * dt / 4 * a;
    VectorXd b = f - state.stiffness * predicted;
    data.set_acceleration_bc(dirichlet, b, t);
    const VectorXd next_a = solve(state.mass + dt * dt / 4 * state.stiffness, b);

    VectorXd next_u = predicted + dt * dt / 4 * next_a;
    v += dt / 2 * (a + next_a);
    a = next_a;
    data.set_bc(dirichlet, next_u, t);
    data.set_velocity_bc(dirichlet, v, t);
    return next_u;
  };
}

}  // namespace

void State::solve_in_time() {
  const int n_steps = setting<int>("time_steps");
  const auto solver = create_solver();
  VectorXd x;  // an iterative solver starts from the previous step's result
  const auto solve = [&](SparseMatrix A, VectorXd b) {
    solve_dirichlet(*solver, A, b, x, x.size() == 0);
    return x;
  };
  const Dynamics dynamics{*this, rhs_assembler(), boundary_conditions(), setting<double>("tend") / n_steps, solve};
  const Integrator advance = problem->is_scalar() || is_mixed() ? implicit_euler(dynamics) : newmark(dynamics);

  sol = dynamics.data.initial_solution();
  pressure.setZero(n_pressure_bases);
  save_step("0");
  for (int step = 1; step <= n_steps; ++step) {
    sol = advance(sol, step * dynamics.dt);
    sol_to_pressure();
    save_step(std::to_string(step));
    logger().info("{}/{}", step, n_steps);
  }
}

}  // namespace orbenta
