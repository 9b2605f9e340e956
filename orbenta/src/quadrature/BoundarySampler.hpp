#pragma once

#include <Eigen/Core>

#include "quadrature/BoundaryKind.hpp"

namespace orbenta {

class Mesh;

/// Points on one side of a reference element, `index` being its number in `ReferenceCell::facets`.
///
/// `points` has one row per point, in the element's reference coordinates. The same row of `uv` holds the weights of
/// the side's 2, 3 or 4 corners at that point: uv * corners = points.
struct BoundarySampler {
  /// A rule whose weights sum to the length or area of the edge or face `global_id` of the mesh. The order is that of
  /// the line, triangle or square rule, and one that the rule lacks gives no points.
  static void quadrature(BoundaryKind kind, int index, int order, int global_id, const Mesh& mesh, Eigen::MatrixXd& uv,
                         Eigen::MatrixXd& points, Eigen::VectorXd& weights);

  /// Evenly spaced samples, `n` along each edge with the corners. A triangular face has none for n = 1.
  static void sample_parametric(BoundaryKind kind, int index, int n, Eigen::MatrixXd& uv, Eigen::MatrixXd& points);

  /// The highest order for which `quadrature` has a rule.
  static int max_order(BoundaryKind kind);
};

}  // namespace orbenta
