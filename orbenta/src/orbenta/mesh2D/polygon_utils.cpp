/*
 * Clips, tests, offsets and samples polygons given as matrices of corners. The visibility kernel
 * starts as the bounding box and is cut by the line through each side; `is_star_shaped` then takes
 * a point from what is left. Offsetting goes through Clipper, which works on integer coordinates.
 */
#include "orbenta/mesh2D/polygon_utils.hpp"

#include <algorithm>
#include <clipper.hpp>
#include <cmath>

#include "geometry/polygon.hpp"
#include "geometry/triangulation.hpp"

namespace orbenta {
namespace {

double cross(const Eigen::RowVector2d& a, const Eigen::RowVector2d& b) { return a.x() * b.y() - a.y() * b.x(); }

}  // namespace

Eigen::MatrixXd clip_polygon_by_half_plane(const Eigen::MatrixXd& polygon, const Eigen::RowVector2d& q1,
                                           const Eigen::RowVector2d& q2) {
  const Eigen::Index n = polygon.rows();
  // Each side adds at most a crossing and its end corner, hence two rows per corner.
  Eigen::MatrixXd clipped(2 * n, 2);
  Eigen::Index size = 0;
  for (Eigen::Index i = 0; i < n; ++i) {
    const Eigen::RowVector2d previous = polygon.row((i + n - 1) % n);
    const Eigen::RowVector2d current = polygon.row(i);
    const int side = geometry::orientation(q1, q2, current);
    const double denominator = cross(current - previous, q1 - q2);
    // The signs must be strictly opposite, so a corner on the line is not added a second time as a
    // crossing. For a side from (0, 0) to (4, 0) and a line up from (1, 0) to (1, 1), the factor
    // is -1 / -4 and the crossing is (1, 0).
    if (side * geometry::orientation(q1, q2, previous) < 0 && denominator != 0) {
      clipped.row(size++) = previous + cross(q1 - previous, q1 - q2) / denominator * (current - previous);
    }
    if (side >= 0) clipped.row(size++) = current;
  }
  return clipped.topRows(size);
}

Eigen::MatrixXd compute_visibility_kernel(const Eigen::MatrixXd& polygon) {
  const Eigen::Index n = polygon.rows();
  if (n == 0) return Eigen::MatrixXd(0, 2);
  const Eigen::RowVector2d low = polygon.colwise().minCoeff();
  const Eigen::RowVector2d high = polygon.colwise().maxCoeff();
  // The kernel lies inside the polygon, so its box is a large enough start. It is convex, as the
  // clipping requires. Once it is empty, further cuts leave it empty.
  Eigen::MatrixXd kernel{{low.x(), low.y()}, {high.x(), low.y()}, {high.x(), high.y()}, {low.x(), high.y()}};
  for (Eigen::Index i = 0; i < n; ++i)
    kernel = clip_polygon_by_half_plane(kernel, polygon.row(i), polygon.row((i + 1) % n));
  return kernel;
}

std::optional<Eigen::RowVector2d> is_star_shaped(const Eigen::MatrixXd& polygon) {
  const Eigen::MatrixXd kernel = compute_visibility_kernel(polygon);
  if (kernel.rows() == 0) return std::nullopt;
  // The mean of a convex region's corners lies in the region, even if that is a segment or a
  // point. An L made of three unit squares around (1, 1), with its bend there, has the kernel from
  // (0, 0) to (1, 1) and yields (0.5, 0.5).
  return kernel.colwise().mean();
}

Eigen::MatrixXd offset_polygon(const Eigen::MatrixXd& polygon, double eps) {
  constexpr double scale = 1 << 23;
  constexpr double miter_limit = 2, arc_tolerance = 0.25;
  ClipperLib::Path path;
  for (const auto& p : polygon.rowwise()) path.emplace_back(std::llround(p[0] * scale), std::llround(p[1] * scale));
  ClipperLib::ClipperOffset offset(miter_limit, arc_tolerance);
  offset.AddPath(path, ClipperLib::jtSquare, ClipperLib::etClosedPolygon);
  ClipperLib::Paths outlines;
  // The offset is cut to whole grid steps, so an `eps` below 2^-23 does not grow the polygon. Only
  // the first outline is returned.
  offset.Execute(outlines, std::trunc(eps * scale));

  Eigen::MatrixXd grown(outlines.empty() ? 0 : outlines[0].size(), 2);
  for (int i = 0; i < grown.rows(); ++i) {
    grown.row(i) << static_cast<double>(outlines[0][i].X) / scale, static_cast<double>(outlines[0][i].Y) / scale;
  }
  return grown;
}

int is_inside(const Eigen::MatrixXd& polygon, const Eigen::MatrixXd& queries, std::vector<bool>& inside) {
  inside.clear();
  for (const auto& query : queries.rowwise())
    inside.push_back(geometry::polygon_contains(polygon, {query[0], query[1]}));
  return static_cast<int>(std::count(inside.begin(), inside.end(), true));
}

Eigen::MatrixXd sample_polygon(const Eigen::MatrixXd& polygon, int n_samples) {
  const Eigen::Index n = polygon.rows();
  Eigen::VectorXd lengths(n);
  for (Eigen::Index i = 0; i < n; ++i) lengths[i] = (polygon.row((i + 1) % n) - polygon.row(i)).norm();
  Eigen::Index edge = std::max_element(lengths.begin(), lengths.end()) - lengths.begin();
  const double start = lengths[edge] / 2;
  const double spacing = lengths.sum() / n_samples;

  Eigen::MatrixXd samples(n_samples, polygon.cols());
  // Arc length is measured from the start of the longest edge, and `edge_end` is where the current
  // edge ends. Targets only grow, so one walk serves all samples. It may pass the start again: a 4
  // x 1 rectangle with 10 samples has its last target at 11, beyond the perimeter of 10 and back
  // on the first edge.
  double edge_end = lengths[edge];
  for (int i = 0; i < n_samples; ++i) {
    const double target = start + i * spacing;
    while (edge_end < target) {
      edge = (edge + 1) % n;
      edge_end += lengths[edge];
    }
    // The weight of the edge's first corner. An edge without length, as when all corners coincide,
    // must not be divided by.
    const double weight = lengths[edge] > 0 ? (edge_end - target) / lengths[edge] : 0;
    samples.row(i) = weight * polygon.row(edge) + (1 - weight) * polygon.row((edge + 1) % n);
  }
  return samples;
}

}  // namespace orbenta
