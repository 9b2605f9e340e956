#pragma once

#include <boost/container/static_vector.hpp>

#include "orbenta/mesh3D/Mesh3DStorage.hpp"

namespace orbenta::MeshProcessing3D {

/// The faces of a hexahedron as positions among its vertices. They wind inward on a right-handed one.
inline constexpr std::array<std::array<int, 4>, 6> hex_face_table{
    {{0, 1, 2, 3}, {4, 7, 6, 5}, {0, 4, 5, 1}, {3, 2, 6, 7}, {0, 3, 7, 4}, {1, 5, 6, 2}}};

/// A triangle or quad as one element sees it.
using FaceCycle = boost::container::static_vector<int, 4>;

/// The vertices at the given positions among `corners`.
template <class Corners, class Positions>
FaceCycle face_cycle(const Corners& corners, const Positions& positions) {
  FaceCycle cycle;
  for (const int position : positions) cycle.push_back(corners[position]);
  return cycle;
}

enum class FaceNumbering { BySortedVertices, AsFirstMet };

/// Replaces the faces by one for each set of vertices among `cycles`, wound like the first cycle of that set.
/// `cycles` lists the faces of every element in turn; the elements' `faces` must already have their final length.
/// An element's flip is clear on the faces whose cycle it gave and set on the others.
void create_faces(Mesh3DStorage& storage, const std::vector<FaceCycle>& cycles, FaceNumbering numbering);

/// The vertices of an element's faces, ascending. It needs no connectivity.
IdList vertices_of_faces(const Mesh3DStorage& storage, const Element& element);

/// Derives the edges, all neighbour lists, the boundary flags and the elements' vertices, and puts hexahedra into
/// their vertex order. An element flagged `hex` that is none loses the flag. A `Hexahedral` storage gives its elements'
/// vertices instead, and gets its faces here. All ids must be in range.
void build_connectivity(Mesh3DStorage& storage);

/// Whether a connected storage can be navigated: it has elements, each a closed surface of at least four faces, and
/// each face has one or two elements.
bool is_navigable(const Mesh3DStorage& storage);

}  // namespace orbenta::MeshProcessing3D
