#pragma once

#include <Eigen/Core>

namespace geometry {

/// Line segments in space.
struct Segments {
  Eigen::MatrixXd points;  ///< n x 3
  Eigen::MatrixXi edges;   ///< m x 2
};

/// Where a function that is linear on each triangle takes `count` evenly spaced levels strictly between its extremes.
/// The segments share no points.
Segments isolines(const Eigen::MatrixXd& points, const Eigen::MatrixXi& triangles, const Eigen::VectorXd& values,
                  int count);

/// Merges the points that round to the same multiple of `tolerance`, and drops the segments that this collapses and the
/// points that no segment had. Throws `std::invalid_argument` for a point that is not finite.
Segments weld(const Segments& segments, double tolerance);

}  // namespace geometry
