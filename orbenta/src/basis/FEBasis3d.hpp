#pragma once

#include <Eigen/Core>
#include <vector>

#include "basis/ElementBases.hpp"
#include "basis/InterfaceData.hpp"
#include "basis/LocalBoundary.hpp"

namespace orbenta {

class Mesh3D;

/// Continuous Lagrange spaces on volume meshes: orders 0 to 4 on tetrahedra, 1 and 2 on hexahedra.
struct FEBasis3d {
  /// Builds one record per cell and returns the number of global nodes, which are numbered in order of first use.
  ///
  /// Where a tetrahedron meets one of lower order, its nodes on the shared edge or face follow that neighbour.
  /// Polyhedra keep an empty record; with `has_polys`, `interfaces` receives what their neighbours have on each face.
  /// Throws `std::invalid_argument` for orders that give no continuous space or have no quadrature rule.
  static int build_bases(const Mesh3D& mesh, int quadrature_order, const Eigen::VectorXi& orders, bool has_polys,
                         std::vector<ElementBases>& bases, std::vector<LocalBoundary>& local_boundary,
                         InterfaceMap& interfaces);

  /// The same with one order everywhere.
  static int build_bases(const Mesh3D& mesh, int quadrature_order, int order, bool has_polys,
                         std::vector<ElementBases>& bases, std::vector<LocalBoundary>& local_boundary,
                         InterfaceMap& interfaces);
};

}  // namespace orbenta
