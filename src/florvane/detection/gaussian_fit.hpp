#pragma once

#include <Eigen/Core>

#include "florvane/detection/DetectionParams.hpp"

namespace florvane {

struct GaussianFit {
  /// The centre, from the window's middle pixel: x along the columns, y along the rows.
  Eigen::Vector2d position;
  internal::Params params;
  /// Good fits often stop at the limit of the arithmetic without this flag, so judge them by their values.
  bool converged;
};

/// Fits A exp(-r^2 / (2 sigma^2)) + C by least squares, starting from the given values and holding `sigma` fixed.
/// NaN pixels take no part. Throws std::invalid_argument unless the window is square and has more than five others.
GaussianFit fitGaussian2D(const Eigen::MatrixXd& window, double x, double y, double A, double sigma, double C);

}  // namespace florvane
