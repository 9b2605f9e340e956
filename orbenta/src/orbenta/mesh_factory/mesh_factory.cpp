/*
 * Turns a file or an indexed mesh into a planar or a volume mesh. The concrete type is fixed
 * first, from the content or the extension, and the empty object is then filled, so a failed load
 * gives null and not a half-filled mesh. An indexed file passes through the other overload, which
 * logs its own error before the path is logged here.
 */
#include "orbenta/mesh_factory/mesh_factory.hpp"

#include "orbenta/mesh/MshReader.hpp"
#include "orbenta/mesh/mesh_files.hpp"
#include "orbenta/mesh2D/Mesh2D.hpp"
#include "orbenta/mesh3D/Mesh3D.hpp"
#include "orbenta/utils/Logger.hpp"
#include "orbenta/utils/text_files.hpp"

namespace orbenta {
namespace {

bool is_planar(const geometry::IndexedMesh& source) {
  const auto [low, high] = source.bounding_box();
  // The limit is absolute, in the units of the coordinates: a surface without cells that spans z
  // from 0 to 1e-4 becomes a volume mesh.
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

/// A planar mesh of the triangles of a Gmsh file, or a volume mesh of its tetrahedra.
std::unique_ptr<Mesh> read_gmsh(const std::string& path, bool force_linear_geometry) {
  const auto file = MshReader::load(path);
  if (!file) return nullptr;
  auto mesh = empty_mesh(file->F.cols() == 3);
  return MshReader::build_mesh(*mesh, path, *file, force_linear_geometry) ? std::move(mesh) : nullptr;
}

}  // namespace

std::unique_ptr<Mesh> create_mesh(const geometry::IndexedMesh& source) {
  auto mesh = empty_mesh(is_planar(source));
  if (mesh->load(source)) return mesh;
  logger().error("Failed to load mesh");
  return nullptr;
}

std::unique_ptr<Mesh> create_mesh(const std::string& path, bool force_linear_geometry) {
  std::unique_ptr<Mesh> mesh;
  if (has_extension(path, ".hybrid")) {
    mesh = read_hybrid_mesh(path);
  } else if (has_extension(path, ".msh")) {
    mesh = read_gmsh(path, force_linear_geometry);
  } else if (const auto source = load_indexed_mesh(path)) {
    mesh = create_mesh(*source);
  }
  if (!mesh) logger().error("Failed to load mesh: {}", path);
  return mesh;
}

}  // namespace orbenta
