/*
 * Gathers settings, mesh statistics, system sizes, errors and timings from State into one JSON
 * report. The three save_json overloads build on each other: the one without arguments formats
 * into a string through the stream overload, which fills a json object through the first. Nothing
 * is computed afresh beyond simple summaries, so the earlier steps must have run for their numbers
 * to mean anything.
 */
#include <tbb/info.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <sstream>

#include "orbenta/driver/State.hpp"
#include "orbenta/driver/element_kinds.hpp"
#include "orbenta/driver/save_text.hpp"
#include "orbenta/utils/Logger.hpp"

namespace orbenta {
namespace {

using nlohmann::json;

void report_settings(const State& state, json& report) {
  // Pairs of report key and setting name, which often differ: "num_refs" is read from "n_refs".
  constexpr std::pair<const char*, const char*> copied[] = {
      {"mesh_path", "mesh"},
      {"quadrature_order", "quadrature_order"},
      {"discr_order", "discr_order"},
      {"harmonic_samples_res", "n_harmonic_samples"},
      {"use_splines", "use_spline"},
      {"solver_type", "solver_type"},
      {"precond_type", "precond_type"},
      {"line_search", "line_search"},
      {"nl_solver", "nl_solver"},
      {"params", "params"},
      {"refinenemt_location", "refinenemt_location"},
      {"num_boundary_samples", "n_boundary_samples"},
      {"num_refs", "n_refs"},
  };
  report["args"] = state.args;
  // A setting that is absent appears as null instead of raising an error.
  for (const auto& [key, setting] : copied) report[key] = state.args.value(setting, json());
  report["problem"] = state.problem->name();
  report["formulation"] = state.formulation();
  report["iso_parametric"] = state.iso_parametric();
  report["num_threads"] = tbb::info::default_concurrency();
}

void report_mesh(const State& state, json& report) {
  const Mesh& mesh = state.loaded_mesh();
  report["geom_order"] = mesh.geometric_order();
  report["num_vertices"] = mesh.n_vertices();
  report["num_elements"] = mesh.n_elements();
  report["num_flipped"] = state.n_flipped;
  report["mesh_size"] = state.mesh_size;
  report["min_edge_length"] = state.min_edge_length;
  report["average_edge_length"] = state.average_edge_length;
  report["max_angle"] = state.max_angle;
  report["sigma_max"] = state.sigma_max;
  report["sigma_min"] = state.sigma_min;
  report["sigma_avg"] = state.sigma_avg;
  // These counts come from the tally of compute_mesh_stats, which has to run after the mesh is
  // loaded.
  for (const ElementKind& kind : element_kinds) report[fmt::format("count_{}", kind.name)] = kind.count_in(state);
  report["is_simplicial"] = mesh.n_elements() == state.count_of(ElementType::Simplex);
}

void report_system(const State& state, json& report) {
  const Eigen::VectorXi& orders = state.disc_orders;
  // Eigen's minCoeff and maxCoeff need at least one entry, so 0 stands for "no orders yet".
  report["discr_order_min"] = orders.size() > 0 ? orders.minCoeff() : 0;
  report["discr_order_max"] = orders.size() > 0 ? orders.maxCoeff() : 0;
  // Orders above 5 get no count of their own and show only in discr_order_max.
  for (int order = 1; order <= 5; ++order) report[fmt::format("num_p{}", order)] = (orders.array() == order).count();
  report["num_bases"] = state.n_bases;
  report["num_pressure_bases"] = state.n_pressure_bases;
  report["num_dofs"] = state.num_dofs;
  report["num_non_zero"] = state.nn_zero;
  report["mat_size"] = state.mat_size;
  report["spectrum"] = std::vector(state.spectrum.begin(), state.spectrum.end());
  // Needs at least four entries in spectrum. If they are all zero the ratio is NaN, which the JSON
  // library writes as null.
  report["spectrum_condest"] = std::abs(state.spectrum(3) / state.spectrum(0));
  report["solver_info"] = state.solver_info;
}

// The coefficients of a node lie next to each other, so i % size is the component: with size 2,
// entries 0, 2 and 4 belong to the first. An empty solution leaves the starting limits in place.
void report_solution(const State& state, json& report) {
  const int size = state.solution_size();
  std::vector<double> lowest(size, std::numeric_limits<double>::max());
  std::vector<double> highest(size, std::numeric_limits<double>::lowest());
  for (Eigen::Index i = 0; i < state.sol.size(); ++i) {
    // fmin and fmax pass over NaN when the other argument is a number, so a NaN coefficient does
    // not show in these ranges.
    lowest[i % size] = std::fmin(lowest[i % size], state.sol(i));
    highest[i % size] = std::fmax(highest[i % size], state.sol(i));
  }
  report["sol_min"] = lowest;
  report["sol_max"] = highest;
  report["err_l2"] = state.err_l2;
  report["err_h1"] = state.err_h1;
  report["err_h1_semi"] = state.err_h1_semi;
  report["err_linf"] = state.err_linf;
  report["err_linf_grad"] = state.err_linf_grad;
  report["err_lp"] = state.err_lp;
}

void report_times(const State& state, json& report) {
  report["time_loading_mesh"] = state.loading_mesh_time;
  report["time_building_basis"] = state.building_basis_time;
  report["time_computing_poly_basis"] = state.computing_poly_basis_time;
  report["time_assigning_rhs"] = state.assigning_rhs_time;
  report["time_assembling_stiffness_mat"] = state.assembling_stiffness_mat_time;
  report["time_solving"] = state.solving_time;
  report["time_computing_errors"] = state.computing_errors_time;
}

}  // namespace

// Existing keys of the same name are overwritten and others are kept, so a caller can add its own
// entries beforehand.
void State::save_json(json& report) const {
  logger().info("Saving json...");
  report_settings(*this, report);
  report_mesh(*this, report);
  report_system(*this, report);
  report_solution(*this, report);
  report_times(*this, report);
  logger().info("done");
}

void State::save_json(std::ostream& out) const {
  json report;
  save_json(report);
  out << report.dump(4) << '\n' << std::flush;
}

// An empty "output" setting turns the report off.
void State::save_json() const {
  const auto path = setting<std::string>("output");
  if (path.empty()) return;
  // The whole text is built before save_text is called, so an exception while reporting leaves an
  // existing file untouched. text must outlive the view passed on below.
  std::ostringstream text;
  save_json(text);
  save_text(path, text.view());
}

}  // namespace orbenta
