#pragma once

#include <vector>

#include "orbenta/basis/ElementBases.hpp"
#include "orbenta/basis/InterfaceData.hpp"
#include "orbenta/basis/LocalBoundary.hpp"

namespace orbenta {

class Mesh;
class Mesh2D;
class Mesh3D;

/// Builds the quadratic spline space of a mesh of quads or hexahedra, and returns the number of global nodes.
///
/// A spline-compatible element gets one B-spline per `GridPlace`, whose control node is the centre of the element in
/// that direction. The other quads and hexahedra get quadratic Lagrange bases that follow the splines where they touch
/// them; their nodes are numbered after all control nodes. Polygons and polyhedra keep an empty record, and
/// `interfaces` gains what their neighbours have on each side.
///
/// Throws `std::invalid_argument`, and changes nothing, for a mesh with simplices or an order that has no rule.
int build_spline_space(const Mesh& mesh, int quadrature_order, std::vector<ElementBases>& bases,
                       std::vector<LocalBoundary>& local_boundary, InterfaceMap& interfaces);

template <class MeshType>
struct SplineBasis {
  static int build_bases(const MeshType& mesh, int quadrature_order, std::vector<ElementBases>& bases,
                         std::vector<LocalBoundary>& local_boundary, InterfaceMap& interfaces) {
    return build_spline_space(mesh, quadrature_order, bases, local_boundary, interfaces);
  }

  /// Control nodes stay at the barycenters: this changes nothing.
  static void fit_nodes(const MeshType& /*mesh*/, int /*n_bases*/, std::vector<ElementBases>& /*bases*/) {}
};

using SplineBasis2d = SplineBasis<Mesh2D>;
using SplineBasis3d = SplineBasis<Mesh3D>;

}  // namespace orbenta
