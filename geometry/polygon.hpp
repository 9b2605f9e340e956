#pragma once

#include <Eigen/Core>

// Measures of plane figures. A polygon holds one corner per row, of which only x and y are read.

namespace geometry {

/// Positive when a, b, c run counter-clockwise.
inline double signed_area(const Eigen::Vector2d& a, const Eigen::Vector2d& b, const Eigen::Vector2d& c) {
  const Eigen::Vector2d u = b - a;
  const Eigen::Vector2d v = c - a;
  return (u.x() * v.y() - u.y() * v.x()) / 2;
}

/// Positive for a counter-clockwise polygon.
double signed_area(const Eigen::MatrixXd& polygon);

/// The corners of the rectangle that leaves `margin` around some points: 4 x 2, counter-clockwise from the lowest.
Eigen::MatrixXd bounding_rectangle(const Eigen::MatrixXd& points, double margin = 0);

/// The weights of a, b and c that give `point`. The triangle must have an area.
Eigen::Vector3d barycentric_coordinates(const Eigen::Vector2d& point, const Eigen::Vector2d& a,
                                        const Eigen::Vector2d& b, const Eigen::Vector2d& c);

/// The even-odd rule. Sides are half-open, so a ray through a corner counts it once; a point on the outline may fall
/// either way.
bool polygon_contains(const Eigen::MatrixXd& polygon, const Eigen::Vector2d& point);

}  // namespace geometry
