// Mesh::create: the one place that chooses between the planar and the volume mesh.

#include "mesh/Mesh.hpp"
#include "mesh/MshReader.hpp"
#include "mesh/mesh_files.hpp"
#include "mesh2D/Mesh2D.hpp"
#include "mesh3D/Mesh3D.hpp"
#include "utils/Logger.hpp"
#include "utils/text_files.hpp"

namespace orbenta {
namespace {

// Flat means a height range below an absolute 1e-5, at any height: a surface lying wholly at z = 2
// is planar, a tilted one is not. A single cell is enough to make the mesh a volume.
bool is_planar(const geometry::IndexedMesh& source) {
  const auto [low, high] = source.bounding_box();
  return source.n_cells() == 0 && high.z() - low.z() < 1e-5;
}

std::unique_ptr<Mesh> empty_mesh(bool planar) {
  if (planar) return std::make_unique<Mesh2D>();
  return std::make_unique<Mesh3D>();
}

std::unique_ptr<Mesh> read_hybrid_mesh(const std::string& path) {
  auto mesh = empty_mesh(false);
  return mesh->load(path) ? std::move(mesh) : nullptr;
}

// Three columns in `F` select the planar mesh, any other width the volume mesh. The curved nodes
// are attached last, to elements that `build_from_matrices` has already made.
std::unique_ptr<Mesh> read_gmsh_mesh(const std::string& path, bool force_linear_geometry) {
  const auto file = MshReader::load(path);
  if (!file) return nullptr;
  auto mesh = empty_mesh(file->F.cols() == 3);
  if (!mesh->build_from_matrices(file->V, file->F)) return nullptr;
  if (!force_linear_geometry) mesh->attach_higher_order_nodes(file->V, file->element_nodes);
  return mesh;
}

// Formats other than these two pass through the `IndexedMesh` overload of `Mesh::create`, where
// `is_planar` decides. If loading fails there, both overloads log, the outer one adding the path.
std::unique_ptr<Mesh> read_mesh(const std::string& path, bool force_linear_geometry) {
  if (has_extension(path, ".hybrid")) return read_hybrid_mesh(path);
  if (has_extension(path, ".msh")) return read_gmsh_mesh(path, force_linear_geometry);
  const auto source = load_indexed_mesh(path);
  return source ? Mesh::create(*source) : nullptr;
}

}  // namespace

std::unique_ptr<Mesh> Mesh::create(const geometry::IndexedMesh& source) {
  auto mesh = empty_mesh(is_planar(source));
  if (mesh->load(source)) return mesh;
  logger().error("Failed to load mesh");
  return nullptr;
}

std::unique_ptr<Mesh> Mesh::create(const std::string& path, bool force_linear_geometry) {
  auto mesh = read_mesh(path, force_linear_geometry);
  if (!mesh) logger().error("Failed to load mesh: {}", path);
  return mesh;
}

}  // namespace orbenta
