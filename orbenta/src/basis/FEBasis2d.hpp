#pragma once

#include <Eigen/Core>
#include <vector>

#include "basis/ElementBases.hpp"
#include "basis/InterfaceData.hpp"
#include "basis/LocalBoundary.hpp"

namespace orbenta {

class Mesh2D;

/// Continuous Lagrange spaces on planar meshes: orders 0 to 4 on triangles, 1 and 2 on quads.
struct FEBasis2d {
  /// Builds one record per face and returns the number of global nodes, which are numbered in order of first use.
  ///
  /// Where a triangle meets one of lower order, its nodes on the shared edge follow that neighbour. Polygons keep an
  /// empty record; with `has_polys`, `interfaces` receives what their neighbours have on each shared edge.
  /// Throws `std::invalid_argument` for orders that give no continuous space or have no quadrature rule.
  static int build_bases(const Mesh2D& mesh, int quadrature_order, const Eigen::VectorXi& orders, bool has_polys,
                         std::vector<ElementBases>& bases, std::vector<LocalBoundary>& local_boundary,
                         InterfaceMap& interfaces);

  /// The same with one order everywhere.
  static int build_bases(const Mesh2D& mesh, int quadrature_order, int order, bool has_polys,
                         std::vector<ElementBases>& bases, std::vector<LocalBoundary>& local_boundary,
                         InterfaceMap& interfaces);
};

}  // namespace orbenta
