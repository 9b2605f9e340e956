/*
 * Lists the local nodes on an edge by passing the element and the edge's end vertices to
 * `nodes_on_side`; triangles and quads take the same path.
 */
#include "orbenta/basis/FEBasis2d.hpp"

#include "orbenta/basis/space_building.hpp"
#include "orbenta/mesh2D/Mesh2D.hpp"

namespace orbenta {
namespace {

// The vertex of `index` comes first and so sets the direction.
std::vector<int> edge_local_nodes(int order, const Mesh2D& mesh, const Navigation::Index& index) {
  return nodes_on_side({mesh, index.face}, order, {index.vertex, mesh.switch_vertex(index).vertex});
}

}  // namespace

std::vector<int> FEBasis2d::tri_edge_local_nodes(int order, const Mesh2D& mesh, const Navigation::Index& index) {
  return edge_local_nodes(order, mesh, index);
}

std::vector<int> FEBasis2d::quad_edge_local_nodes(int order, const Mesh2D& mesh, const Navigation::Index& index) {
  return edge_local_nodes(order, mesh, index);
}

}  // namespace orbenta
