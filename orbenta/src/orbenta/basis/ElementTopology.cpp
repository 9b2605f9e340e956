/*
 * Translates between the numbering of a reference cell and the ids of a mesh, for planar and
 * volume elements alike. The constructor fixes the shape and the order of the vertices, and the
 * lookups of edges, sides and corners build on that order. Polygons and polyhedra have no
 * reference cell here, so `polytope_sides` lists their sides directly from the mesh.
 */
#include "orbenta/basis/ElementTopology.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>

#include "orbenta/autogen/LagrangeElement.hpp"
#include "orbenta/mesh2D/Mesh2D.hpp"
#include "orbenta/mesh3D/Mesh3D.hpp"

namespace orbenta {
namespace {

// The casts are unchecked, so `is_volume()` must have been consulted before either is used.
const Mesh2D& planar(const Mesh& mesh) { return static_cast<const Mesh2D&>(mesh); }
const Mesh3D& volume(const Mesh& mesh) { return static_cast<const Mesh3D&>(mesh); }

Side planar_side(const Mesh2D& mesh, int element, int local_side) {
  const Mesh2D::Index index = mesh.get_index_from_face(element, local_side);
  return {index.edge, mesh.switch_face(index).face};
}

Side volume_side(const Mesh3D& mesh, int element, int face) {
  const IdList& elements = mesh.storage().faces[face].neighbor_elements;
  // Picks the entry that is not `element`: from {7, 4}, element 7 gets 4 and element 4 gets 7. A
  // face with fewer than two elements has no neighbour.
  return {face, elements.size() < 2 ? -1 : elements[elements[0] == element ? 1 : 0]};
}

[[noreturn]] void throw_missing(int element, const char* kind, int id) {
  throw std::invalid_argument(fmt::format("[ElementTopology] Element {} has no {} {}", element, kind, id));
}

}  // namespace

// What is not a simplex is taken for a quad or hexahedron, so polytopes must not be passed. In the
// plane, `shape_` has to be set before the loop because `n_corners()` depends on it.
ElementTopology::ElementTopology(const Mesh& mesh, int element) : mesh_(&mesh), element_(element) {
  if (!mesh.is_volume()) {
    shape_ = mesh.is_simplex(element) ? Shape::Triangle : Shape::Quad;
    for (int c = 0; c < n_corners(); ++c) vertices_[c] = planar(mesh).face_vertex(element, c);
  } else if (mesh.is_simplex(element)) {
    shape_ = Shape::Tetrahedron;
    std::ranges::copy(volume(mesh).get_ordered_vertices_from_tet(element), vertices_.begin());
  } else {
    shape_ = Shape::Hexahedron;
    vertices_ = volume(mesh).get_ordered_vertices_from_hex(element);
  }
}

int ElementTopology::edge(int local_edge) const {
  if (!mesh_->is_volume()) return planar(*mesh_).get_index_from_face(element_, local_edge).edge;
  // The mesh is asked by end vertices, since its own order of edges need not be that of the
  // reference cell.
  const auto [from, to] = cell().edges[local_edge];
  return volume(*mesh_).get_index_from_element_edge(element_, vertex(from), vertex(to)).edge;
}

Side ElementTopology::side(int local_side) const {
  if (!mesh_->is_volume()) return planar_side(planar(*mesh_), element_, local_side);
  const Mesh3DStorage& storage = volume(*mesh_).storage();
  for (const int face : storage.elements[element_].faces) {
    const IdList& around = storage.faces[face].vertices;
    const auto is_on_face = [&](int corner) { return std::ranges::find(around, vertex(corner)) != around.end(); };
    // A mesh face is the wanted side when it contains the vertices of the facet's corners, in
    // whatever order it lists them.
    if (std::ranges::all_of(cell().facets[local_side], is_on_face)) return volume_side(volume(*mesh_), element_, face);
  }
  throw_missing(element_, "local face", local_side);
}

int ElementTopology::corner_at(int vertex) const {
  for (int c = 0; c < n_corners(); ++c) {
    if (vertices_[c] == vertex) return c;
  }
  throw_missing(element_, "vertex", vertex);
}

std::vector<int> ElementTopology::corners_at(const std::vector<int>& vertices) const {
  std::vector<int> corners;
  corners.reserve(vertices.size());
  for (const int vertex : vertices) corners.push_back(corner_at(vertex));
  return corners;
}

int ElementTopology::local_side(int side_id) const {
  for (int s = 0; s < n_sides(); ++s) {
    if (side(s).id == side_id) return s;
  }
  throw_missing(element_, "side", side_id);
}

// Expresses the point by linear weights on the corners and applies these to the same vertices in
// `other`. The middle of a shared edge has weights 0.5 and 0.5. If its ends lie at (1, 0) and (0,
// 1) in `other`, the image is (0.5, 0.5).
Eigen::RowVectorXd ElementTopology::transfer(const Eigen::RowVectorXd& point, const ElementTopology& other) const {
  const LagrangeElement& linear = LagrangeElement::get(shape_, 1);
  const Eigen::MatrixXd uv = point;
  Eigen::RowVectorXd image = Eigen::RowVectorXd::Zero(point.size());
  for (int c = 0; c < n_corners(); ++c) {
    Eigen::Matrix<double, 1, 1> weight;
    linear.evaluate(c, uv, weight);
    // Corners off the shared part have zero weight up to rounding. They must be skipped, because
    // `corner_at` throws for a vertex that `other` lacks.
    if (std::abs(weight(0)) > 1e-12) image += weight(0) * other.cell().corners.row(other.corner_at(vertex(c)));
  }
  return image;
}

std::vector<int> vertices_around_face(const Mesh3D& mesh, const Navigation3D::Index& index) {
  std::vector<int> vertices = {index.vertex};
  for (auto at = mesh.next_around_face(index); at.vertex != index.vertex; at = mesh.next_around_face(at)) {
    vertices.push_back(at.vertex);
  }
  return vertices;
}

std::vector<PolytopeSide> polytope_sides(const Mesh& mesh, int element) {
  std::vector<PolytopeSide> sides;
  if (mesh.is_volume()) {
    const Mesh3D& solid = volume(mesh);
    for (int k = 0; k < std::ssize(solid.storage().elements[element].faces); ++k) {
      const Mesh3D::Index index = solid.get_index_from_element_face(element, k, 0);
      sides.push_back({volume_side(solid, element, index.face), vertices_around_face(solid, index)});
    }
  } else {
    const Mesh2D& plane = planar(mesh);
    for (int k = 0, n = plane.n_face_vertices(element); k < n; ++k) {
      // The modulo closes the polygon: with n = 5, side 4 runs from vertex 4 to vertex 0.
      sides.push_back(
          {planar_side(plane, element, k), {plane.face_vertex(element, k), plane.face_vertex(element, (k + 1) % n)}});
    }
  }
  return sides;
}

}  // namespace orbenta
