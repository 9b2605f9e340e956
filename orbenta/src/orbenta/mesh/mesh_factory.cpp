// Mesh::create: the one place that chooses between the planar and the volume mesh.

#include "orbenta/mesh/Mesh.hpp"
#include "orbenta/mesh/MshReader.hpp"
#include "orbenta/mesh/mesh_files.hpp"
#include "orbenta/mesh2D/Mesh2D.hpp"
#include "orbenta/mesh3D/Mesh3D.hpp"
#include "orbenta/utils/Logger.hpp"
#include "orbenta/utils/text_files.hpp"

namespace orbenta {
namespace {

// Cells make a volume mesh however flat it is. Without them the height decides, so a surface that
// rises by 1e-5 or more in z goes to Mesh3D.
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

}  // namespace

bool Mesh::build_from_gmsh(const std::string& path, const MshReader::Contents& file, bool linear_geometry) {
  if (file.F.rows() == 0) {
    logger().error("{}: the file has neither triangles nor tetrahedra", path);
    return false;
  }
  // `F` has one column per corner, so its width tells triangles from tetrahedra.
  if (file.F.cols() != (is_volume() ? 4 : 3)) {
    logger().error("{}: a {} mesh cannot be made of the {} of the file", path, is_volume() ? "volume" : "planar",
                   file.F.cols() == 4 ? "tetrahedra" : "triangles");
    return false;
  }
  if (!build_from_matrices(file.V, file.F)) return false;
  // Has to follow build_from_matrices, because attaching nodes looks up the edges and faces of the
  // finished mesh.
  if (!linear_geometry) attach_higher_order_nodes(file.V, file.element_nodes);
  return true;
}

// The kind of this mesh is already fixed, so a file of the other kind is refused. read_gmsh
// instead picks the kind to suit the file.
bool Mesh::load_gmsh(const std::string& path) {
  const auto file = MshReader::load(path);
  return file && build_from_gmsh(path, *file, false);
}

std::unique_ptr<Mesh> Mesh::read_gmsh(const std::string& path, bool force_linear_geometry) {
  const auto file = MshReader::load(path);
  if (!file) return nullptr;
  // An `F` without rows still gets a mesh here; build_from_gmsh then logs the reason and refuses
  // it.
  auto mesh = empty_mesh(file->F.cols() == 3);
  return mesh->build_from_gmsh(path, *file, force_linear_geometry) ? std::move(mesh) : nullptr;
}

std::unique_ptr<Mesh> Mesh::create(const geometry::IndexedMesh& source) {
  auto mesh = empty_mesh(is_planar(source));
  if (mesh->load(source)) return mesh;
  logger().error("Failed to load mesh");
  return nullptr;
}

// Returns null on failure. `force_linear_geometry` matters only for ".msh" files; the other
// branches ignore it.
std::unique_ptr<Mesh> Mesh::create(const std::string& path, bool force_linear_geometry) {
  std::unique_ptr<Mesh> mesh;
  if (has_extension(path, ".hybrid")) {
    mesh = read_hybrid_mesh(path);
  } else if (has_extension(path, ".msh")) {
    mesh = read_gmsh(path, force_linear_geometry);
  } else if (const auto source = load_indexed_mesh(path)) {
    mesh = create(*source);
  }
  // Each branch leaves `mesh` null when it fails, so this message adds the path, which
  // create(source) does not know.
  if (!mesh) logger().error("Failed to load mesh: {}", path);
  return mesh;
}

}  // namespace orbenta
