#pragma once

#include <Eigen/Core>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "orbenta/basis/ElementBases.hpp"
#include "orbenta/basis/InterfaceData.hpp"

namespace orbenta {

class Mesh3D;

/// Bases on the polyhedra of a volume mesh. A polyhedron adds no node: it continues the functions of its neighbours.
///
/// Neither operation reads the formulation. The constraints are always Laplace's, with which elasticity passes the
/// linear patch test but not the quadratic one.
struct PolygonalBasis3d {
  /// Points and triangles.
  using Surface = std::pair<Eigen::MatrixXd, Eigen::MatrixXi>;

  /// Fills the polyhedra's entries of `bases`, whose other entries must be built, and stores in `polys` the surface of
  /// each, wound inward. The space then passes the patch test up to the degree `integral_constraints`. The samples have
  /// a fixed density: `n_harmonic_samples` is not read.
  ///
  /// Does nothing without polyhedra. Throws, and changes nothing, for a polyhedron with a face that is not shared with
  /// a hexahedron, and for a degree other than 0, 1 or 2.
  static void build_bases(const std::string& formulation, int n_harmonic_samples, const Mesh3D& mesh, int n_bases,
                          int quadrature_order, int integral_constraints, std::vector<ElementBases>& bases,
                          const std::vector<ElementBases>& gbases, const InterfaceMap& interfaces,
                          std::map<int, Surface>& polys);

  /// The `IntegralConstraints` of degree 2 of each global node, over the other elements: one row per node.
  static Eigen::MatrixXd compute_integral_constraints(const std::string& formulation, const Mesh3D& mesh, int n_bases,
                                                      const std::vector<ElementBases>& bases,
                                                      const std::vector<ElementBases>& gbases);
};

/// How far outside a polyhedron its kernels lie, relative to the cube root of its volume.
inline double compute_epsilon(const Mesh3D& /*mesh*/, int /*element*/) { return 0.1; }

}  // namespace orbenta
