/*
 * Solves a static nonlinear problem by raising the load in steps. The settings are gathered into a
 * LoadStepping, whose observers can save intermediate states, and the resulting equilibrium is
 * moved into the State.
 */
#include <fmt/format.h>

#include "orbenta/assembler/load_stepping.hpp"
#include "orbenta/driver/State.hpp"

namespace orbenta {

void State::solve_nonlinear() {
  // Gives an empty observer when the flag is off. Otherwise the observer overwrites `sol`, because
  // `save_step` takes no field of its own; the final result replaces it below. For the prefix "s_"
  // and t = 0.5 the files are named "step_s_0.500000".
  const auto save_if = [this](const char* flag, const char* prefix) -> LoadStepping::Observer {
    if (!setting<bool>(flag)) return {};
    return [this, prefix](double t, const Eigen::VectorXd& displacement) {
      sol = displacement;
      save_step(fmt::format("{}{:.6f}", prefix, t));
    };
  };
  const LoadStepping stepping = {.n_steps = setting<int>("nl_solver_rhs_steps"),
                                 .nl_solver = setting<std::string>("nl_solver"),
                                 .line_search = setting<std::string>("line_search"),
                                 .solver_type = setting<std::string>("solver_type"),
                                 .precond_type = setting<std::string>("precond_type"),
                                 .solver_params = args.at("solver_params"),
                                 .hessian_path = export_setting<std::string>("stiffness_mat"),
                                 .on_prediction = save_if("save_solve_sequence_debug", "s_"),
                                 .on_equilibrium = save_if("save_solve_sequence", "")};

  Equilibrium equilibrium = solve_by_load_stepping(rhs_assembler(), boundary_conditions(), rhs, stepping);
  sol = std::move(equilibrium.displacement);
  solver_info = std::move(equilibrium.solver_info);
}

}  // namespace orbenta
