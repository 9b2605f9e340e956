/*
 * Turns the caller's JSON settings into the `args` of a State and creates the problem they name.
 * `init` lays the settings over a full set of defaults, so later reads find a value for keys that
 * were left out. Deprecated keys are moved after that merge and the counts are checked last, on
 * the values that will really be used. `args` is replaced once those checks have passed, and the
 * problem is built from it afterwards.
 */
#include "orbenta/driver/State.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include "orbenta/problem/ProblemFactory.hpp"
#include "orbenta/solver/LinearSolver.hpp"
#include "orbenta/utils/Logger.hpp"

namespace orbenta {
namespace {

// The Lamé parameters are those of E = 1 and ν = 0.3 in plane stress.
constexpr const char* defaults = R"({
  "mesh": "",
  "force_linear_geometry": false,
  "normalize_mesh": true,
  "n_refs": 0,
  "refinenemt_location": 0.5,
  "bc_tag": "",
  "boundary_id_threshold": -1.0,
  "curved_mesh_size": false,
  "count_flipped_els": false,

  "problem": "Franke",
  "problem_params": {},
  "rhs_path": "",
  "n_boundary_samples": 6,
  "tend": 1,
  "time_steps": 10,

  "scalar_formulation": "Laplacian",
  "tensor_formulation": "LinearElasticity",
  "params": {
    "lambda": 0.32967032967032966,
    "mu": 0.3846153846153846,
    "k": 1.0,
    "elasticity_tensor": {},
    "alphas": [2.13185026692482, -0.600299816209491],
    "mus": [0.00407251192475097, 0.000167202574129608],
    "Ds": [9.4979, 1000000]
  },

  "discr_order": 1,
  "pressure_discr_order": 1,
  "quadrature_order": 4,
  "iso_parametric": false,
  "use_p_ref": false,
  "discr_order_max": 4,
  "B": 3,
  "h1_formula": false,
  "use_spline": false,
  "fit_nodes": false,
  "integral_constraints": 2,
  "n_harmonic_samples": 10,

  "solver_params": {},
  "nl_solver": "newton",
  "line_search": "armijo",
  "nl_solver_rhs_steps": 1,
  "save_solve_sequence": false,
  "save_solve_sequence_debug": false,

  "output": "",
  "vismesh_rel_area": 1e-5,
  "export": {
    "vis_mesh": "",
    "vis_boundary_only": false,
    "wire_mesh": "",
    "iso_mesh": "",
    "nodes": "",
    "solution": "",
    "spectrum": false,
    "full_mat": "",
    "stiffness_mat": "",
    "solution_mat": "",
    "stress_mat": "",
    "mises": ""
  }
})";

/// The keys at the top level that older settings used, each with the key of `export` that replaced it.
constexpr std::array<std::pair<const char*, const char*>, 2> deprecated_keys{
    {{"stiffness_mat_save_path", "stiffness_mat"}, {"solution", "solution"}}};

// Looks for the old key in the caller's settings rather than in the merged ones, which tells a
// given value from a default. Since it runs after the merge, the old key wins over the new one:
// {"solution": "a.txt", "export": {"solution": "b.txt"}} ends with "a.txt" in `export`.
void move_to_export(const nlohmann::json& settings, const char* deprecated, const char* key, nlohmann::json& args) {
  if (!settings.contains(deprecated) || settings.at(deprecated).empty()) return;
  logger().warn("[Warning] use export: {{ {}: 'path' }} instead of {}", key, deprecated);
  args["export"][key] = settings.at(deprecated);
}

/// A misspelt key would leave its setting at the default without a word.
void warn_of_unknown_keys(const nlohmann::json& settings, const nlohmann::json& known) {
  // Iterating over a JSON array would yield its indices as keys, and each would be reported as
  // unknown.
  if (!settings.is_object()) return;
  for (const auto& [key, value] : settings.items()) {
    // Deprecated keys get their own message in `move_to_export`, so they are not reported a second
    // time here.
    const bool deprecated = std::ranges::any_of(deprecated_keys, [&](const auto& pair) { return key == pair.first; });
    if (!known.contains(key) && !deprecated)
      logger().warn("[Warning] unknown setting \"{}\" at the top level of the settings is ignored", key);
  }
}

/// A count that `setting<int>` would truncate, or one that makes no run or another than asked for: no time step, a
/// negative number of refinements, elements or rules of order 0, fewer samples than are taken.
void check_counts(const nlohmann::json& args) {
  // The first pair is spelled out because the element type of the list is deduced from it; the
  // brace lists after it are converted to that type.
  for (const auto& [key, least] : {std::pair{"n_refs", 0},
                                   {"discr_order", 1},
                                   {"pressure_discr_order", 1},
                                   {"discr_order_max", 1},
                                   {"quadrature_order", 1},
                                   {"n_boundary_samples", 1},
                                   {"n_harmonic_samples", 2},
                                   {"time_steps", 1},
                                   {"nl_solver_rhs_steps", 1}}) {
    // A setting given as null was removed by the merge, so `at` throws for it before the message
    // below can be formed.
    const nlohmann::json& value = args.at(key);
    // NaN fails every comparison below, so a string or a boolean ends in the same exception as a
    // number out of range.
    const double number = value.is_number() ? value.get<double>() : std::nan("");
    // 2.0 passes as a whole number, 2.5 fails the truncation test, and 3e9 exceeds the largest
    // `int`, to which the value is converted later.
    if (number >= least && number <= std::numeric_limits<int>::max() && number == std::trunc(number)) continue;
    throw std::invalid_argument(
        fmt::format("[State] \"{}\" must be a whole number of at least {}, but is {}", key, least, value.dump()));
  }
}

}  // namespace

nlohmann::json default_settings() {
  nlohmann::json settings = nlohmann::json::parse(defaults);
  // The solver names depend on LinearSolver, so they are added here and not in the literal. `init`
  // must see them as well, or it would warn of "solver_type" as unknown.
  settings["solver_type"] = LinearSolver::defaultSolver();
  settings["precond_type"] = LinearSolver::defaultPrecond();
  return settings;
}

void State::init(const nlohmann::json& settings) {
  nlohmann::json merged = default_settings();
  warn_of_unknown_keys(settings, merged);
  // The patch descends into objects but replaces arrays whole: {"export": {"nodes": "n.txt"}}
  // keeps the other paths of `export`, whereas "alphas": [1] leaves a single entry.
  merged.merge_patch(settings);
  for (const auto& [deprecated, key] : deprecated_keys) move_to_export(settings, deprecated, key, merged);
  // A throw here leaves the previous `args` untouched, as the merged settings are still a local
  // object.
  check_counts(merged);
  args = std::move(merged);

  // If the factory throws, `args` already holds the new settings while `problem` is still the
  // earlier one.
  problem = ProblemFactory::factory().get_problem(setting<std::string>("problem"));
  problem->set_parameters(args.at("problem_params"));

  if (setting<bool>("use_spline") && args.at("n_refs") == 0) logger().warn("[Warning] n_refs > 0 with spline");
}

}  // namespace orbenta
