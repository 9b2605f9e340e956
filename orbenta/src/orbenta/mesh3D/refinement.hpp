#pragma once

#include "orbenta/mesh3D/Mesh3DStorage.hpp"

// Uniform refinement of a connected storage, `n` times. Vertices keep their ids and positions; children follow the
// order of their parents. The result is connected and oriented.

namespace orbenta::MeshProcessing3D {

/// The faces of a tetrahedron as positions among its vertices. They wind outward on a positive one.
inline constexpr std::array<std::array<int, 3>, 4> tet_faces{{{1, 0, 2}, {3, 2, 0}, {1, 2, 3}, {0, 1, 3}}};

/// Splits each tetrahedron into four at its corners and four around the diagonal between the edges 01 and 23 of its
/// sorted vertices. That diagonal need not be the shortest, so the shapes get worse from level to level.
void refine_red_refinement_tet(Mesh3DStorage& storage, int n);

/// Splits each hexahedron into eight, and each other element into layers of hexahedra around a core of its own shape.
/// With `outward_layer` the core keeps its size and one layer grows outside it.
/// Appends the parent of each child to `parents`, level after level.
void refine_catmul_clark_polar(Mesh3DStorage& storage, int n, bool outward_layer, std::vector<int>& parents);

/// The number of layers for each element: 1 for a hexahedron, else its volume in whole mean volumes, at least 1.
std::vector<int> ele_subdivison_levels(const Mesh3DStorage& storage);

}  // namespace orbenta::MeshProcessing3D
