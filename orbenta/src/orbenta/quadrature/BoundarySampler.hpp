#pragma once

#include <Eigen/Core>

#include "orbenta/quadrature/BoundaryKind.hpp"

namespace orbenta {

class Mesh;

/// Points on one side of a reference element, `index` being its number in `ReferenceCell::facets`.
///
/// `points` has one row per point, in the element's reference coordinates. The same row of `uv` holds the weights of
/// the side's 2, 3 or 4 corners at that point: uv * corners = points.
struct BoundarySampler {
  /// A rule whose weights sum to the length or area of the edge or face `global_id` of the mesh. The order is that of
  /// the line, triangle or square rule, and one that the rule lacks gives no points.
  using SideRule = void(int index, int order, int global_id, const Mesh& mesh, Eigen::MatrixXd& uv,
                        Eigen::MatrixXd& points, Eigen::VectorXd& weights);
  static SideRule quadrature_for_tri_edge, quadrature_for_quad_edge, quadrature_for_tri_face, quadrature_for_quad_face;

  /// Evenly spaced samples, `n` along each edge with the corners. A triangular face has none for n = 1.
  using SideSamples = void(int index, int n, Eigen::MatrixXd& uv, Eigen::MatrixXd& points);
  static SideSamples sample_parametric_tri_edge, sample_parametric_quad_edge, sample_parametric_tri_face,
      sample_parametric_quad_face;

  /// Those of a given kind of side.
  static void quadrature(BoundaryKind kind, int index, int order, int global_id, const Mesh& mesh, Eigen::MatrixXd& uv,
                         Eigen::MatrixXd& points, Eigen::VectorXd& weights);
  static void sample_parametric(BoundaryKind kind, int index, int n, Eigen::MatrixXd& uv, Eigen::MatrixXd& points);

  /// The highest order for which `quadrature` has a rule.
  static int max_order(BoundaryKind kind);
};

}  // namespace orbenta
