#pragma once

#include <vector>

#include "orbenta/mesh3D/Navigation3D.hpp"

namespace orbenta {

class Mesh3D;

/// The local nodes of Lagrange elements on volume meshes; `build_lagrange_space` builds the spaces.
struct FEBasis3d {
  /// The local nodes of the element of `index` on its face, in the numbering of the given order: the corners from its
  /// vertex along its edge, the nodes inside the edges, the inner nodes. Both elements at a face list the same points.
  static std::vector<int> tet_face_local_nodes(int order, const Mesh3D& mesh, const Navigation3D::Index& index);
  static std::vector<int> hex_face_local_nodes(int order, const Mesh3D& mesh, const Navigation3D::Index& index);
};

}  // namespace orbenta
