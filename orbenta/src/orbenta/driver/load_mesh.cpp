#include <fmt/format.h>

#include "orbenta/driver/State.hpp"
#include "orbenta/driver/element_kinds.hpp"
#include "orbenta/mesh_factory/mesh_factory.hpp"
#include "orbenta/quadrature/RefElementSampler.hpp"
#include "orbenta/utils/Stopwatch.hpp"

namespace orbenta {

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
    if (n_refs > 0) mesh->refine(n_refs, setting<double>("refinenemt_location"), parent_elements);
    mark_boundary();
  } catch (...) {
    mesh.reset();  // it has no boundary ids, which every later step would read
    throw;
  }
  loading_mesh_time = stopwatch.log_took();

  disc_orders.setConstant(mesh->n_elements(), setting<int>("discr_order"));
  RefElementSampler::sampler().init(mesh->is_volume(), mesh->n_elements(), setting<double>("vismesh_rel_area"));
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
