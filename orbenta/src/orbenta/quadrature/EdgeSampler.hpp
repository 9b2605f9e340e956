#pragma once

#include <Eigen/Core>

namespace orbenta {

/// `n` evenly spaced points along every edge of a reference element, ends included.
/// Each edge owns n consecutive rows of `samples`. The edges are not in the order of `ReferenceCell::edges`.
struct EdgeSampler {
  static void sample_2d_simplex(int n, Eigen::MatrixXd& samples);
  static void sample_2d_cube(int n, Eigen::MatrixXd& samples);
  static void sample_3d_simplex(int n, Eigen::MatrixXd& samples);
  static void sample_3d_cube(int n, Eigen::MatrixXd& samples);
};

}  // namespace orbenta
