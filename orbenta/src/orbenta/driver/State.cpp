/*
 * Answers what the steps of a run ask about its settings, mesh and bases, and drops results that
 * no longer hold. Checks happen on use: the mesh is reached through `loaded_mesh` and the
 * solution's bases through `space`, and both throw when theirs are absent. The discard methods
 * form a chain from bases to system to solution, so clearing one stage also clears what was
 * computed from it.
 */
#include "orbenta/driver/State.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <stdexcept>

#include "orbenta/assembler/AssemblerUtils.hpp"
#include "orbenta/problem/ProblemFactory.hpp"
#include "orbenta/utils/Logger.hpp"

namespace orbenta {

State::State() : problem(ProblemFactory::factory().get_problem("Linear")) {}

void State::init_logger(const std::string& log_file, int log_level, bool quiet) {
  Logger::init(!quiet, log_file, true);
  // The level is clamped before the cast, so that 9 becomes 6 and -1 becomes 0.
  spdlog::set_level(static_cast<spdlog::level::level_enum>(std::clamp(log_level, 0, 6)));
  spdlog::flush_every(std::chrono::seconds(3));
}

std::string State::formulation() const {
  return setting<std::string>(problem->is_scalar() ? "scalar_formulation" : "tensor_formulation");
}

bool State::is_mixed() const { return AssemblerUtils::instance().is_mixed(formulation()); }

bool State::has_polytopes() const {
  return std::ranges::any_of(loaded_mesh().elements_tag(),
                             [](ElementType tag) { return tag >= ElementType::InteriorPolytope; });
}

bool State::iso_parametric() const {
  // With one fixed order equal to the mesh's own, the answer is yes whatever "iso_parametric"
  // says.
  if (!setting<bool>("use_p_ref") && args.at("discr_order") == loaded_mesh().geometric_order()) return true;
  return setting<bool>("iso_parametric") || has_polytopes();
}

nlohmann::json State::build_json_params() const {
  nlohmann::json params = args.value("params", nlohmann::json());
  // `params` is a copy, so `args` stays unchanged; if the key is absent, the null turns into an
  // object here.
  params["size"] = loaded_mesh().dimension();
  return params;
}

const Mesh& State::loaded_mesh() const {
  if (!mesh) throw std::runtime_error("No mesh is loaded");
  return *mesh;
}

int State::solution_size() const { return problem->is_scalar() ? 1 : loaded_mesh().dimension(); }

FunctionSpace State::space() const {
  if (std::ssize(bases) != loaded_mesh().n_elements()) throw std::runtime_error("The bases are not built");
  // Empty `geom_bases` mean that `bases` map the geometry too.
  return {n_bases, bases, geom_bases.empty() ? bases : geom_bases};
}

FunctionSpace State::pressure_space() const { return {n_pressure_bases, pressure_bases, space().gbases}; }

RhsAssembler State::rhs_assembler() const { return {loaded_mesh(), space(), solution_size(), formulation(), *problem}; }

BoundaryConditions State::boundary_conditions() const {
  return {local_boundary, boundary_nodes, setting<int>("n_boundary_samples"), local_neumann_boundary};
}

void State::check_field(const Coefficients& field, int n_nodes, int size) {
  // The product is taken in `Eigen::Index`, which is wider than `int`. A field of size 3 on 10
  // nodes needs 30 entries.
  if (field.size() == Eigen::Index{n_nodes} * size) return;
  throw std::invalid_argument(
      fmt::format("[State] a field on {} nodes cannot have {} entries; is the problem solved?", n_nodes, field.size()));
}

void State::discard_bases() {
  bases.clear();
  pressure_bases.clear();
  geom_bases.clear();
  n_bases = n_pressure_bases = 0;
  boundary_nodes.clear();
  local_boundary.clear();
  local_neumann_boundary.clear();
  poly_edge_to_data.clear();
  polys.clear();
  polys_3d.clear();
  discard_system();
}

void State::discard_system() {
  stiffness.resize(0, 0);
  mass.resize(0, 0);
  rhs.resize(0);
  discard_solution();
}

void State::discard_solution() {
  sol.resize(0);
  pressure.resize(0);
}

}  // namespace orbenta
