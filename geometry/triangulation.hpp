#pragma once

#include <Eigen/Core>

// Planar triangulations with exact predicates. Points are rows, of which only x and y are read; a non-finite one raises
// std::invalid_argument. Results are m x 3 row indices, counter-clockwise. No point is ever added, and of coincident
// points the one with the lowest index is used.

namespace geometry {

/// Exactly +1 when a, b, c run counter-clockwise, -1 when clockwise and 0 when they are collinear.
int orientation(const Eigen::Vector2d& a, const Eigen::Vector2d& b, const Eigen::Vector2d& c);

/// The Delaunay triangulation; 0 x 3 when all points lie on one line.
Eigen::MatrixXi delaunay(const Eigen::MatrixXd& points);

/// The constrained Delaunay triangulation of what lies inside `loop`, a closed walk over `points` in either direction
/// that does not repeat its first index. Throws std::invalid_argument when the loop crosses itself.
Eigen::MatrixXi constrained_delaunay(const Eigen::MatrixXd& points, const Eigen::VectorXi& loop);

/// The same for a polygon given by its corners in order. Collinear corners are kept: n corners give n - 2 triangles.
Eigen::MatrixXi triangulate_polygon(const Eigen::MatrixXd& polygon);

}  // namespace geometry
