#pragma once

#include <Eigen/Core>

namespace orbenta {

/// A quadrature rule: the integral of f is the sum of `weights(k) * f(points.row(k))`.
/// Points are in reference coordinates, but in physical ones on polygons and polyhedra.
struct Quadrature {
  Eigen::MatrixXd points;   ///< n x d
  Eigen::VectorXd weights;  ///< n; some simplex rules have negative ones
};

}  // namespace orbenta
