#pragma once

#include "orbenta/basis/lagrange_space.hpp"
#include "orbenta/mesh2D/Navigation.hpp"

namespace orbenta {

class Mesh2D;

/// Lagrange spaces on planar meshes.
struct FEBasis2d {
  /// See `build_lagrange_space`.
  static int build_bases(const Mesh2D& mesh, int quadrature_order, const Eigen::VectorXi& orders, bool has_polys,
                         std::vector<ElementBases>& bases, std::vector<LocalBoundary>& local_boundary,
                         InterfaceMap& interfaces);

  /// The same with one order everywhere.
  static int build_bases(const Mesh2D& mesh, int quadrature_order, int order, bool has_polys,
                         std::vector<ElementBases>& bases, std::vector<LocalBoundary>& local_boundary,
                         InterfaceMap& interfaces);

  /// The local nodes of the triangle or quad of `index` on its edge, from its vertex to the other end, in the
  /// numbering of the given order.
  static std::vector<int> tri_edge_local_nodes(int order, const Mesh2D& mesh, const Navigation::Index& index);
  static std::vector<int> quad_edge_local_nodes(int order, const Mesh2D& mesh, const Navigation::Index& index);
};

}  // namespace orbenta
