#pragma once

#include "orbenta/basis/lagrange_space.hpp"
#include "orbenta/mesh3D/Navigation3D.hpp"

namespace orbenta {

class Mesh3D;

/// Lagrange spaces on volume meshes.
struct FEBasis3d {
  /// See `build_lagrange_space`.
  static int build_bases(const Mesh3D& mesh, int quadrature_order, const Eigen::VectorXi& orders, bool has_polys,
                         std::vector<ElementBases>& bases, std::vector<LocalBoundary>& local_boundary,
                         InterfaceMap& interfaces);

  /// The same with one order everywhere.
  static int build_bases(const Mesh3D& mesh, int quadrature_order, int order, bool has_polys,
                         std::vector<ElementBases>& bases, std::vector<LocalBoundary>& local_boundary,
                         InterfaceMap& interfaces);

  /// The local nodes of the element of `index` on its face, in the numbering of the given order: the corners from its
  /// vertex along its edge, the nodes inside the edges, the inner nodes. Both elements at a face list the same points.
  static std::vector<int> tet_face_local_nodes(int order, const Mesh3D& mesh, const Navigation3D::Index& index);
  static std::vector<int> hex_face_local_nodes(int order, const Mesh3D& mesh, const Navigation3D::Index& index);
};

}  // namespace orbenta
