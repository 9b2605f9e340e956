/*
 * Extracts level lines of a function on a triangle mesh as loose segments, and joins segments
 * whose ends coincide. The function isolines gives each segment two points of its own, so
 * neighbours are not connected until weld merges points that round to the same grid cell.
 */
#include "geometry/Segments.hpp"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <vector>

namespace geometry {

Segments isolines(const Eigen::MatrixXd& points, const Eigen::MatrixXi& triangles, const Eigen::VectorXd& values,
                  int count) {
  std::vector<Eigen::RowVector3d> ends;
  const double lowest = values.size() > 0 ? values.minCoeff() : 0;
  // Dividing by count + 1 keeps the levels off both extremes: values from 0 to 10 with four lines
  // give 2, 4, 6 and 8. Constant values give a step of 0 and no segments.
  const double step = values.size() > 0 ? (values.maxCoeff() - lowest) / (count + 1) : 0;
  for (const auto triangle : triangles.rowwise()) {
    for (int line = 1; line <= count; ++line) {
      // A corner on the level counts as above it, so that a triangle is crossed on two sides or on none.
      const double level = lowest + line * step;
      for (int side = 0; side < 3; ++side) {
        int below = triangle(side);
        int above = triangle((side + 1) % 3);
        // Orders the ends by value. Two triangles that share a side thus interpolate it in the
        // same direction and compute the same point.
        if (values(above) < level) std::swap(below, above);
        if (!(values(below) < level) || values(above) < level) continue;
        // With values 1 and 5 and the level 2 the share is 0.25. The divisor is positive, as one
        // end lies below the level and the other does not.
        const double share = (level - values(below)) / (values(above) - values(below));
        ends.emplace_back((1 - share) * points.row(below) + share * points.row(above));
      }
    }
  }

  // Ends arrive in pairs, two for each crossed triangle and level, so points 2k and 2k + 1 form
  // segment k.
  Segments segments{Eigen::MatrixXd(ends.size(), 3), Eigen::MatrixXi(ends.size() / 2, 2)};
  for (int i = 0; i < std::ssize(ends); ++i) {
    segments.points.row(i) = ends[i];
    segments.edges(i / 2, i % 2) = i;
  }
  return segments;
}

Segments weld(const Segments& segments, double tolerance) {
  // A NaN equals nothing, itself included, and would upset the sorting below.
  if (!segments.points.allFinite()) throw std::invalid_argument("Cannot weld points that are not finite");
  // Closeness is judged by cell and not by distance. With a tolerance of 0.1, 0.06 and 0.14 both
  // round to cell 1, while 0.04 goes to cell 0. The tolerance must be positive.
  const Eigen::MatrixX3d cells = (segments.points / tolerance).array().round();
  const auto cell = [&](int i) { return std::array{cells(i, 0), cells(i, 1), cells(i, 2)}; };

  std::vector<int> used(segments.edges.data(), segments.edges.data() + segments.edges.size());
  // Points of one cell become adjacent, and the first of them is kept with its original
  // coordinates. Points that no edge uses never enter the list and are dropped.
  std::ranges::stable_sort(used, {}, cell);
  std::vector<int> kept;
  std::vector<int> new_index(cells.rows());
  for (const int i : used) {
    if (kept.empty() || cell(i) != cell(kept.back())) kept.push_back(i);
    new_index[i] = static_cast<int>(kept.size()) - 1;
  }

  Eigen::MatrixXi edges(segments.edges.rows(), 2);
  Eigen::Index n_edges = 0;
  for (const auto edge : segments.edges.rowwise()) {
    // A segment whose ends fell into one cell has no length left and is omitted.
    if (new_index[edge(0)] != new_index[edge(1)]) edges.row(n_edges++) << new_index[edge(0)], new_index[edge(1)];
  }
  return {segments.points(kept, Eigen::all), edges.topRows(n_edges)};
}

}  // namespace geometry
