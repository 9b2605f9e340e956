/*
 * Adapts the geometry library's triangulations to this namespace and adds a plain fan for convex
 * polygons, which needs no geometric test.
 */
#include "florvane/planar/triangulation.hpp"

#include <algorithm>

#include "geometry/triangulation.hpp"

namespace florvane {

Eigen::MatrixXi delaunay_triangulation(const Eigen::MatrixXd& V) { return geometry::delaunay(V); }

Eigen::MatrixXi constrained_delaunay_triangulation(const Eigen::MatrixXd& V, const Eigen::VectorXi& loop) {
  return loop.size() == 0 ? geometry::delaunay(V) : geometry::constrained_delaunay(V, loop);
}

void triangulate_polygon(const Eigen::MatrixXd& polygon, Eigen::MatrixXd& V, Eigen::MatrixXi& F) {
  F = geometry::triangulate_polygon(polygon);
  V = polygon;
  if (V.cols() == 3) V.col(2).setZero();
}

void triangulate_convex_polygon(const Eigen::MatrixXd& polygon, Eigen::MatrixXd& V, Eigen::MatrixXi& F) {
  V = polygon;
  // Five corners give (0, 1, 2), (0, 2, 3) and (0, 3, 4). The clamp turns fewer than three corners
  // into an empty list rather than a negative size.
  F.resize(std::max<Eigen::Index>(polygon.rows() - 2, 0), 3);
  for (int t = 0; t < F.rows(); ++t) F.row(t) << 0, t + 1, t + 2;
}

}  // namespace florvane
