#pragma once

#include "orbenta/mesh3D/Mesh3DStorage.hpp"

/// Walks over a volume mesh. Each switch changes one of vertex, edge, face and element, and is its own inverse.
namespace orbenta::Navigation3D {

/// A vertex, an edge at that vertex, a face along that edge and an element behind that face.
struct Index {
  int vertex = -1;
  int edge = -1;
  int face = -1;
  int face_corner = -1;    ///< The position of `vertex` in the face's vertices.
  int element = -1;        ///< -1 after crossing the boundary; such a handle cannot be moved.
  int element_patch = -1;  ///< The position of `face` in the element's faces.

  bool operator==(const Index&) const = default;
};

/// Builds the connectivity and orders the vertices of the hexahedra consistently.
void prepare_mesh(Mesh3DStorage& storage);

/// The handle from which an element's reference corners are counted. On a hexahedron it leads from vertex 0 to vertex 1
/// on the face of the first four; on other elements it is at corner 0 of face 0.
Index get_index_from_element_face(const Mesh3DStorage& storage, int element);

/// The handle at a corner of a face, heading clockwise as seen from outside the element. All three numbers wrap.
Index get_index_from_element_face(const Mesh3DStorage& storage, int element, int local_face, int local_vertex);

/// The handle at vertex `a` on the edge to `b`, on the first face of the element that has this edge, or on the triangle
/// with third vertex `c`. Both throw `std::invalid_argument` if the element has no such edge or triangle.
Index get_index_from_element_edge(const Mesh3DStorage& storage, int element, int a, int b);
Index get_index_from_element_tri(const Mesh3DStorage& storage, int element, int a, int b, int c);

Index switch_vertex(const Mesh3DStorage& storage, Index index);
Index switch_edge(const Mesh3DStorage& storage, Index index);
Index switch_face(const Mesh3DStorage& storage, Index index);
Index switch_element(const Mesh3DStorage& storage, Index index);

}  // namespace orbenta::Navigation3D
