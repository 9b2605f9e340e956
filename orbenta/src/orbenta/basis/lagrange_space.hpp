#pragma once

#include <Eigen/Core>
#include <vector>

#include "orbenta/basis/ElementBases.hpp"
#include "orbenta/basis/InterfaceData.hpp"
#include "orbenta/basis/LocalBoundary.hpp"

namespace orbenta {

class Mesh;

/// Builds the continuous Lagrange space with one order per element: 0 to 4 on simplices, 1 or 2 on quads and
/// hexahedra. Returns the number of global nodes, which are numbered in order of first use.
///
/// Where a simplex meets one of lower order, its nodes on the shared edge or face follow that neighbour. Polygons and
/// polyhedra keep an empty record; with `has_polys`, `interfaces` gains what their neighbours have on each side.
///
/// Throws `std::invalid_argument`, and changes nothing, for orders that give no continuous space or have no rule.
int build_lagrange_space(const Mesh& mesh, int quadrature_order, const Eigen::VectorXi& orders, bool has_polys,
                         std::vector<ElementBases>& bases, std::vector<LocalBoundary>& local_boundary,
                         InterfaceMap& interfaces);

}  // namespace orbenta
