/*
 * Cuts a polygon into pieces that refer to one list of points. The polygon's n corners stay in
 * front, so an index below n is an old corner and new points start at n. Splits that need a centre
 * get it from `kernel_point`, which throws if there is none.
 */
#include "orbenta/mesh2D/polygon_splits.hpp"

#include <numeric>
#include <stdexcept>

#include "orbenta/mesh2D/polygon_utils.hpp"

namespace orbenta::Polygons {
namespace {

Eigen::RowVector2d kernel_point(const Eigen::MatrixXd& polygon) {
  const auto point = is_star_shaped(polygon);
  if (!point) throw std::invalid_argument("Non star-shaped input polygon.");
  return *point;
}

Split with_points(const Eigen::MatrixXd& polygon, const Eigen::MatrixXd& new_points) {
  Split split{Eigen::MatrixXd(polygon.rows() + new_points.rows(), 2), {}};
  split.points << polygon, new_points;
  return split;
}

std::vector<int> consecutive(int first, int count) {
  std::vector<int> indices(count);
  std::iota(indices.begin(), indices.end(), first);
  return indices;
}

}  // namespace

Split catmul_clark_split(const Eigen::MatrixXd& polygon) {
  const int n = static_cast<int>(polygon.rows());
  Split split = with_points(polygon, kernel_point(polygon));
  // Starts at the midpoints, so n must be even. For n = 10 the last quad is {9, 0, 1, 10}:
  // midpoint, corner, midpoint, kernel point.
  for (int i = 1; i < n; i += 2) split.polygons.push_back({i, (i + 1) % n, (i + 2) % n, n});
  return split;
}

Split polar_split(const Eigen::MatrixXd& polygon, double t) {
  const int n = static_cast<int>(polygon.rows());
  const Eigen::RowVector2d center = kernel_point(polygon);
  if (t < 0) throw std::invalid_argument("Value t should be >= 0.0.");
  if (t >= 1) throw std::invalid_argument("Value t >= 1.0 would create degenerate elements.");
  // A ring would shrink to a single point here, so triangles around the centre take its place.
  if (t == 0) {
    Split fan = with_points(polygon, center);
    for (int i = 0; i < n; ++i) fan.polygons.push_back({i, (i + 1) % n, n});
    return fan;
  }
  Split ring = with_points(polygon, (t * polygon).rowwise() + (1 - t) * center);
  ring.polygons.push_back(consecutive(n, n));
  // Point n + i is the copy of corner i. For n = 10 the last quad is {9, 0, 10, 19}.
  for (int i = 0; i < n; ++i) ring.polygons.push_back({i, (i + 1) % n, n + (i + 1) % n, n + i});
  return ring;
}

// `t` is checked when the function is applied to a polygon, not here.
SplitFunction polar_split_func(double t) {
  return [t](const Eigen::MatrixXd& polygon) { return polar_split(polygon, t); };
}

Split no_split(const Eigen::MatrixXd& polygon) { return {polygon, {consecutive(0, static_cast<int>(polygon.rows()))}}; }

}  // namespace orbenta::Polygons
