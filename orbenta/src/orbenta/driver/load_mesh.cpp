#include <fmt/format.h>

#include <cmath>

#include "orbenta/driver/State.hpp"
#include "orbenta/driver/element_kinds.hpp"
#include "orbenta/mesh_factory/mesh_factory.hpp"
#include "orbenta/quadrature/RefElementSampler.hpp"
#include "orbenta/solver/LinearSolver.hpp"
#include "orbenta/utils/Stopwatch.hpp"
#include "orbenta/utils/memory.hpp"

namespace orbenta {
namespace {

/// The peak of a run, measured on refined squares and cubes. With the default solver: 1.3 kB for each triangle and
/// 2.5 kB for each tetrahedron of order 1, times about the order to the power of the dimension (5.8 and 18.6 kB at
/// order 2). A direct factorisation, which solves mixed systems where the default solver fails, fills in more and more
/// with the number of unknowns: 3 GB for 200,000 of them in the plane, 0.6 GB for 20,000 in a volume.
double expected_bytes(double elements, int dimension, int order, int pressure_order, bool is_direct) {
  const bool is_volume = dimension == 3;
  if (!is_direct) return elements * (is_volume ? 2500 : 1300) * std::pow(order, dimension);
  const double elements_per_node = is_volume ? 5 : 2;
  const double unknowns =
      elements / elements_per_node *
      (dimension * std::pow(order, dimension) + (pressure_order > 0 ? std::pow(pressure_order, dimension) : 0));
  return is_volume ? 580 * std::pow(unknowns, 1.4) : 27 * std::pow(unknowns, 1.52);
}

}  // namespace

void State::load_mesh() {
  load_mesh([&] { return create_mesh(setting<std::string>("mesh"), setting<bool>("force_linear_geometry")); }, ", ",
            [&] { mark_boundary_from_settings(); });
}

void State::load_mesh(const geometry::IndexedMesh& source, const Mesh::BoundaryMarker& boundary_marker) {
  load_mesh([&] { return create_mesh(source); }, " ", [&] { mesh->compute_boundary_ids(boundary_marker); });
}

void State::load_mesh(const std::function<std::unique_ptr<Mesh>()>& create, const char* separator,
                      const std::function<void()>& mark_boundary) {
  discard_bases();
  parent_elements.clear();
  element_counts = {};
  mesh.reset();

  const Stopwatch stopwatch;
  logger().info("Loading mesh...");
  mesh = create();
  if (!mesh) return;
  try {
    if (setting<bool>("normalize_mesh")) mesh->normalize();
    const auto [low, high] = mesh->bounding_box();
    logger().info("mesh bb min [{}], max [{}]", fmt::join(low, separator), fmt::join(high, separator));

    const int n_refs = setting<int>("n_refs");
    if (n_refs > 0) {
      require_memory_for_refinement(n_refs);
      mesh->refine(n_refs, setting<double>("refinenemt_location"), parent_elements);
    }
    mark_boundary();
  } catch (...) {
    mesh.reset();  // it has no boundary ids, which every later step would read
    throw;
  }
  loading_mesh_time = stopwatch.log_took();

  disc_orders.setConstant(mesh->n_elements(), setting<int>("discr_order"));
  RefElementSampler::sampler().init(mesh->is_volume(), mesh->n_elements(), setting<double>("vismesh_rel_area"));
}

/// Each refinement splits an element into 4 in the plane and into 8 in a volume. Memory that runs out only kills the
/// process, after minutes.
void State::require_memory_for_refinement(int n_refs) const {
  const int dimension = mesh->dimension();
  const double elements = mesh->n_elements() * std::pow(dimension == 3 ? 8 : 4, n_refs);
  const bool is_direct = is_mixed() || LinearSolver::is_direct(setting<std::string>("solver_type"));
  const double needed = expected_bytes(elements, dimension, setting<int>("discr_order"),
                                       is_mixed() ? setting<int>("pressure_discr_order") : 0, is_direct);
  if (needed <= physical_memory()) return;
  throw std::runtime_error(fmt::format(
      "[State] \"n_refs\" {} would make about {:.2g} elements, which need about {:.3g} GB of memory{}, but this "
      "computer has {:.3g} GB",
      n_refs, elements, needed / 1e9, is_direct ? " with a direct solver" : "", physical_memory() / 1e9));
}

void State::mark_boundary_from_settings() {
  const auto path = setting<std::string>("bc_tag");
  const auto threshold = setting<double>("boundary_id_threshold");
  if (path.empty()) {
    mesh->compute_boundary_ids(threshold > 0 ? threshold : mesh->is_volume() ? 1e-2 : 1e-7);
  } else if (!mesh->load_boundary_ids(path)) {
    throw std::runtime_error("Cannot read the \"bc_tag\" file " + path);
  }
}

void State::compute_mesh_stats() {
  discard_bases();
  element_counts = {};
  for (const ElementType tag : loaded_mesh().elements_tag()) {
    if (tag <= ElementType::Undefined) ++element_counts[static_cast<int>(tag)];
  }
  for (const ElementKind& kind : element_kinds) logger().info("{}_count: \t{}", kind.name, kind.count_in(*this));
  logger().info("total count:\t {}", mesh->n_elements());
}

}  // namespace orbenta
