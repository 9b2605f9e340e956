#pragma once

#include <vector>

#include "orbenta/mesh2D/Navigation.hpp"

namespace orbenta {

class Mesh2D;

/// The local nodes of Lagrange elements on planar meshes; `build_lagrange_space` builds the spaces.
struct FEBasis2d {
  /// The local nodes of the triangle or quad of `index` on its edge, from its vertex to the other end, in the
  /// numbering of the given order.
  static std::vector<int> tri_edge_local_nodes(int order, const Mesh2D& mesh, const Navigation::Index& index);
  static std::vector<int> quad_edge_local_nodes(int order, const Mesh2D& mesh, const Navigation::Index& index);
};

}  // namespace orbenta
