#pragma once

#include "orbenta/mesh2D/Mesh2DStorage.hpp"

/// Walks over a planar mesh. Each switch changes one member of the handle and is its own inverse.
namespace orbenta::Navigation {

/// A vertex, an edge at that vertex and a face along that edge.
struct Index {
  int vertex = -1;
  int edge = -1;
  int face = -1;         ///< -1 after crossing the boundary; such a handle cannot be moved.
  int face_corner = -1;  ///< The corner of `face` at `vertex`, counted over the whole mesh.

  bool operator==(const Index&) const = default;
};

/// Connects the facets, numbers the edges in the order of their vertex pairs and flags the boundary. A mesh that has
/// only cells gets their border as facets. Returns false if an edge has more than two facets.
bool prepare_mesh(Mesh2DStorage& storage);

/// The handle at a corner of a face, on the edge to the next corner.
Index get_index_from_face(const Mesh2DStorage& storage, int face, int local_vertex = 0);

Index switch_vertex(const Mesh2DStorage& storage, Index index);
Index switch_edge(const Mesh2DStorage& storage, Index index);
Index switch_face(const Mesh2DStorage& storage, Index index);

}  // namespace orbenta::Navigation
