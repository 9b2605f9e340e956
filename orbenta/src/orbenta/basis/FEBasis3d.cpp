/*
 * Lists the local nodes on a face by passing the element and the face's vertices to
 * `nodes_on_side`; tetrahedra and hexahedra take the same path.
 */
#include "orbenta/basis/FEBasis3d.hpp"

#include "orbenta/basis/space_building.hpp"
#include "orbenta/mesh3D/Mesh3D.hpp"

namespace orbenta {
namespace {

// The walk starts at the vertex of `index`, which fixes the order.
std::vector<int> face_local_nodes(int order, const Mesh3D& mesh, const Navigation3D::Index& index) {
  return nodes_on_side({mesh, index.element}, order, vertices_around_face(mesh, index));
}

}  // namespace

std::vector<int> FEBasis3d::tet_face_local_nodes(int order, const Mesh3D& mesh, const Navigation3D::Index& index) {
  return face_local_nodes(order, mesh, index);
}

std::vector<int> FEBasis3d::hex_face_local_nodes(int order, const Mesh3D& mesh, const Navigation3D::Index& index) {
  return face_local_nodes(order, mesh, index);
}

}  // namespace orbenta
