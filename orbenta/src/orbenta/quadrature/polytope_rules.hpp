#pragma once

#include "orbenta/quadrature/Quadrature.hpp"

// Composite rules in physical coordinates. Their degree is fixed: `order` is not read.

namespace orbenta {

struct PolygonQuadrature {
  /// Triangulates a simple polygon (n x 2, either orientation). Exact to degree 3.
  static void get_quadrature(const Eigen::MatrixXd& poly, int order, Quadrature& quad);
};

struct PolyhedronQuadrature {
  /// Joins each triangle of a closed surface to `kernel`. Exact to degree 4.
  /// Volumes are signed: a surface wound inward gives weights that sum to minus its volume.
  static void get_quadrature(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, const Eigen::RowVector3d& kernel,
                             int order, Quadrature& quad);
};

}  // namespace orbenta
