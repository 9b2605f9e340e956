#pragma once

#include <Eigen/Core>

#include <limits>

#include "florvane/detection/DetectionParams.hpp"

namespace florvane {

struct GaussianFit {
  /// The centre, from the window's middle pixel: x along the columns, y along the rows.
  Eigen::Vector2d position;
  internal::Params params;
  /// Good fits often stop at the limit of the arithmetic without this flag, so judge them by their values.
  bool converged;
};

/// The background under a spot: flat, or a plane tilted along the columns and the rows, whose slopes start at 0.
enum class Background { flat, tilted };

/// Fits A exp(-r^2 / (2 sigma^2)) + C by least squares, starting from the given values and holding `sigma` fixed, on
/// flat background or on a tilted plane of background; `C` in the result is the background under the spot's centre. NaN
/// pixels take no part. Pixels at `ceiling` or above, where the camera clipped the light, count as at least that
/// bright: they hold the model up to the ceiling and do not pull it down to it. The pixels below the ceiling give the
/// statistics of the residuals. Throws std::invalid_argument unless the window is square and has more than five such
/// pixels on flat background or seven on tilted background.
GaussianFit fitGaussian2D(const Eigen::MatrixXd& window, double x, double y, double A, double sigma, double C,
                          Background background = Background::flat,
                          double ceiling = std::numeric_limits<double>::infinity());

/// The score test of a slope of the background on `flat_fit`, a fit on a flat background to `window` with the same
/// `ceiling`: the share of the residuals' sum of squares that a tilt of the background and a new fit would explain,
/// over their variance. Where the background is flat and the noise even, it follows chi-squared with two degrees of
/// freedom.
double background_slope_score(const Eigen::MatrixXd& window, const GaussianFit& flat_fit,
                              double ceiling = std::numeric_limits<double>::infinity());

}  // namespace florvane
