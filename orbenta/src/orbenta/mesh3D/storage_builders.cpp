/*
 * Fills new storages from an indexed mesh: the points, the faces and, for volumes, the elements
 * with their kernel points. Cells have their facets spelled out as vertex cycles, which
 * create_faces turns into faces. Facets are instead taken over one by one, and the polyhedron is
 * built on top of that.
 */
#include "orbenta/mesh3D/storage_builders.hpp"

#include <numeric>

#include "geometry/tetrahedralize.hpp"
#include "orbenta/mesh3D/connectivity.hpp"

namespace orbenta {
namespace {

/// The corners of a cell. Elements integrate with their signed Jacobian, so a tetrahedron must be positive.
IdList oriented_corners(const geometry::IndexedMesh& source, int cell) {
  IdList corners(source.cell(cell).begin(), source.cell(cell).end());
  const auto at = [&](int k) { return source.vertex(corners[k]); };
  // Swapping two corners changes the sign of the volume. This must happen before the cycles are
  // made from the corners, so that they wind alike in all tetrahedra.
  if (corners.size() == 4 && geometry::signed_volume(at(0), at(1), at(2), at(3)) < 0) std::swap(corners[0], corners[1]);
  return corners;
}

}  // namespace

Mesh3DStorage storage_from_cells(const geometry::IndexedMesh& source) {
  using namespace MeshProcessing3D;
  Mesh3DStorage storage;
  storage.type = source.all_tetrahedra() ? MeshType::Tetrahedral : MeshType::General;
  storage.points = source.vertex_matrix().transpose();
  storage.elements.resize(source.n_cells());
  std::vector<FaceCycle> cycles;
  cycles.reserve(4 * storage.elements.size());
  for (int cell = 0; cell < source.n_cells(); ++cell) {
    const IdList corners = oriented_corners(source, cell);
    const auto& facets = geometry::local_facets(source.cell_type(cell));
    for (const std::vector<int>& positions : facets) cycles.push_back(face_cycle(corners, positions));
    Element& element = storage.elements[cell];
    element.hex = source.cell_type(cell) == geometry::CellType::hexahedron;
    // Only the number of slots is set here; the cycles were appended in the same order, cell by
    // cell.
    element.faces.resize(facets.size());
    element.kernel = storage.barycenter(corners);
  }
  create_faces(storage, cycles, FaceNumbering::AsFirstMet);
  return storage;
}

Mesh3DStorage storage_from_facets(const geometry::IndexedMesh& source) {
  Mesh3DStorage storage;
  storage.points = source.vertex_matrix().transpose();
  storage.faces.resize(source.n_facets());
  for (int f = 0; f < source.n_facets(); ++f) {
    storage.faces[f].vertices.assign(source.facet(f).begin(), source.facet(f).end());
  }
  return storage;
}

Mesh3DStorage storage_from_polyhedron(const geometry::IndexedMesh& source) {
  Mesh3DStorage storage = storage_from_facets(source);
  storage.type = MeshType::General;
  Element& element = storage.elements.emplace_back();
  element.faces.resize(storage.faces.size());
  std::iota(element.faces.begin(), element.faces.end(), 0);
  element.face_flips.resize(storage.faces.size(), true);

  const IdList used = MeshProcessing3D::vertices_of_faces(storage, element);
  const int last = source.n_vertices() - 1;
  // The comparison relies on `used` being in ascending order. A cube with nine vertices has last =
  // 8 and used.back() = 7, so vertex 8 is the kernel point, as surface_of lays it out; with eight
  // vertices the barycenter serves.
  element.kernel = used.back() == last ? storage.barycenter(used) : source.vertex(last);
  return storage;
}

}  // namespace orbenta
