#pragma once

#include <Eigen/Core>
#include <map>
#include <string>
#include <vector>

#include "orbenta/basis/ElementBases.hpp"
#include "orbenta/basis/InterfaceData.hpp"

namespace orbenta {

class Mesh2D;

/// Bases on the polygons of a planar mesh. A polygon adds no node: it continues the functions of its neighbours.
struct PolygonalBasis2d {
  /// Fills the polygons' entries of `bases`, whose other entries must be built, and stores in `polys` the points
  /// sampled on each outline: `n_harmonic_samples` per edge, counting both ends. The space then passes the patch test
  /// of the formulation, whose parameters must be set, up to the degree `integral_constraints`.
  ///
  /// Does nothing without polygons. Throws, and changes nothing, for a polygon with an edge on the boundary or on
  /// another polygon, for fewer than 2 samples and for a degree other than 0, 1 or 2.
  static void build_bases(const std::string& formulation, int n_harmonic_samples, const Mesh2D& mesh, int n_bases,
                          int quadrature_order, int integral_constraints, std::vector<ElementBases>& bases,
                          const std::vector<ElementBases>& gbases, const InterfaceMap& interfaces,
                          std::map<int, Eigen::MatrixXd>& polys);

  /// The `IntegralConstraints` of degree 2 of each global node, over the triangles and quads: one row per node.
  static Eigen::MatrixXd compute_integral_constraints(const std::string& formulation, const Mesh2D& mesh, int n_bases,
                                                      const std::vector<ElementBases>& bases,
                                                      const std::vector<ElementBases>& gbases);
};

/// How far outside a polygon its kernels lie: 0.16 times its area, taken as a length.
double compute_epsilon(const Mesh2D& mesh, int element);

}  // namespace orbenta
