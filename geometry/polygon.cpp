/*
 * Derives areas, weights and containment from signed triangle areas. `corner` wraps past the last
 * row, so the closing side needs no special case.
 */
#include "geometry/polygon.hpp"

namespace geometry {
namespace {

Eigen::Vector2d corner(const Eigen::MatrixXd& polygon, Eigen::Index i) {
  return polygon.row(i % polygon.rows()).head<2>();
}

}  // namespace

double signed_area(const Eigen::MatrixXd& polygon) {
  double area = 0;
  // A fan around corner 0. Triangles that cover a notch come out with the opposite sign and cancel
  // the excess; fewer than three corners give 0.
  for (Eigen::Index i = 1; i + 1 < polygon.rows(); ++i) {
    area += signed_area(corner(polygon, 0), corner(polygon, i), corner(polygon, i + 1));
  }
  return area;
}

Eigen::MatrixXd bounding_rectangle(const Eigen::MatrixXd& points, double margin) {
  const Eigen::Array2d low = points.leftCols<2>().colwise().minCoeff().array() - margin;
  const Eigen::Array2d high = points.leftCols<2>().colwise().maxCoeff().array() + margin;
  return Eigen::MatrixXd{{low.x(), low.y()}, {high.x(), low.y()}, {high.x(), high.y()}, {low.x(), high.y()}};
}

Eigen::Vector3d barycentric_coordinates(const Eigen::Vector2d& point, const Eigen::Vector2d& a,
                                        const Eigen::Vector2d& b, const Eigen::Vector2d& c) {
  // Each weight belongs to the corner opposite its part. In a clockwise triangle all signs flip,
  // and the division cancels them.
  const Eigen::Vector3d areas(signed_area(point, b, c), signed_area(point, c, a), signed_area(point, a, b));
  return areas / areas.sum();
}

bool polygon_contains(const Eigen::MatrixXd& polygon, const Eigen::Vector2d& point) {
  bool inside = false;
  for (Eigen::Index i = 0; i < polygon.rows(); ++i) {
    const Eigen::Vector2d a = corner(polygon, i);
    const Eigen::Vector2d b = corner(polygon, i + 1);
    const bool rises = b.y() > point.y();
    if (rises == (a.y() > point.y())) continue;
    // Only crossings to the right of the point count: there a rising side turns counter-clockwise
    // around it and a falling one does not.
    if (rises == (signed_area(point, a, b) > 0)) inside = !inside;
  }
  return inside;
}

}  // namespace geometry
