#pragma once

#include <Eigen/Core>
#include <functional>
#include <vector>

/// Ways to cut up a counter-clockwise polygon, n x 2. Those that need a kernel point throw `std::invalid_argument` if
/// the polygon is not star-shaped.
namespace orbenta::Polygons {

struct Split {
  Eigen::MatrixXd points;                  ///< The polygon's corners in their order, then the new points.
  std::vector<std::vector<int>> polygons;  ///< Counter-clockwise, as rows of `points`.
};

using SplitFunction = std::function<Split(const Eigen::MatrixXd& polygon)>;

/// For a polygon whose odd points are the midpoints of its sides: one quad from each true corner to a kernel point.
Split catmul_clark_split(const Eigen::MatrixXd& polygon);

/// A copy shrunk to the fraction `t` around a kernel point, then a ring of quads; for `t` = 0, a fan of triangles.
/// Throws `std::invalid_argument` unless 0 <= `t` < 1.
Split polar_split(const Eigen::MatrixXd& polygon, double t);
SplitFunction polar_split_func(double t);

/// The polygon, whole.
Split no_split(const Eigen::MatrixXd& polygon);

}  // namespace orbenta::Polygons
