/*
 * Prepares a planar mesh for walking and moves handles over it. `prepare_mesh` has to run first,
 * because the switches read the edge ids and the facet adjacency it sets up. A corner has two
 * edges in its face, its own entry in `edge_id` and that of the previous corner; the switches tell
 * them apart with `heads_forward`.
 */
#include "orbenta/mesh2D/Navigation.hpp"

#include <algorithm>

namespace orbenta::Navigation {
namespace {

/// Whether the handle's edge leads to the next corner of its face, and not to the previous one.
bool heads_forward(const Mesh2DStorage& storage, const Index& index) {
  return storage.edge_id[index.face_corner] == index.edge;
}

}  // namespace

bool prepare_mesh(Mesh2DStorage& storage) {
  geometry::IndexedMesh& mesh = storage.mesh;
  // Must precede the next steps, which connect the facets and number their edges.
  if (mesh.n_facets() == 0) mesh.add_border_facets();
  mesh.connect();
  storage.edge_id = mesh.rebuild_edges();

  std::vector<int> n_facets(mesh.n_edges(), 0);
  // `edge_id` has one entry per facet corner, so this counts the facets at each edge. An edge with
  // a single facet is on the boundary, and so are both its ends.
  for (const int edge : storage.edge_id) ++n_facets[edge];
  storage.boundary_edge.assign(mesh.n_edges(), false);
  storage.boundary_vertex.assign(mesh.n_vertices(), false);
  for (int edge = 0; edge < mesh.n_edges(); ++edge) {
    if (n_facets[edge] != 1) continue;
    storage.boundary_edge[edge] = true;
    for (const int vertex : mesh.edge(edge)) storage.boundary_vertex[vertex] = true;
  }
  return std::ranges::all_of(n_facets, [](int count) { return count <= 2; });
}

Index get_index_from_face(const Mesh2DStorage& storage, int face, int local_vertex) {
  const int corner = storage.mesh.first_corner(face) + local_vertex;
  return {storage.mesh.corner_vertex(corner), storage.edge_id[corner], face, corner};
}

// At the new corner the same edge leads the other way, which is why a second call returns to the
// start.
Index switch_vertex(const Mesh2DStorage& storage, Index index) {
  const geometry::IndexedMesh& mesh = storage.mesh;
  index.face_corner = heads_forward(storage, index) ? mesh.next_corner(index.face, index.face_corner)
                                                    : mesh.previous_corner(index.face, index.face_corner);
  index.vertex = mesh.corner_vertex(index.face_corner);
  return index;
}

Index switch_edge(const Mesh2DStorage& storage, Index index) {
  const int previous = storage.mesh.previous_corner(index.face, index.face_corner);
  index.edge = storage.edge_id[heads_forward(storage, index) ? previous : index.face_corner];
  return index;
}

Index switch_face(const Mesh2DStorage& storage, Index index) {
  const geometry::IndexedMesh& mesh = storage.mesh;
  const int previous = mesh.previous_corner(index.face, index.face_corner);
  // Adjacency is stored at the corner where an edge starts, which is the previous corner if the
  // handle heads backward.
  index.face = mesh.adjacent_facet(heads_forward(storage, index) ? index.face_corner : previous);
  // Without a neighbour there are no corners to search, so `face_corner` keeps its old value.
  if (index.face < 0) return index;
  const std::span<const int> corners = mesh.facet(index.face);
  // The corner number belongs to a face and must be looked up again in the new one. The search
  // expects `vertex` to occur once there.
  index.face_corner =
      mesh.first_corner(index.face) + static_cast<int>(std::ranges::find(corners, index.vertex) - corners.begin());
  return index;
}

}  // namespace orbenta::Navigation
