#pragma once

#include <Eigen/Core>

namespace florvane {

using PixelMask = Eigen::Array<bool, Eigen::Dynamic, Eigen::Dynamic>;

/// The level of the test by which a spot's amplitude stands above the noise.
inline constexpr double spot_significance = 0.05;

/// For each pixel of a picture, how well a Gaussian spot centred there explains the window around it.
struct SpotMaps {
  Eigen::MatrixXd log_response;  ///< Laplacian of Gaussian, signed so that bright spots are maxima.
  Eigen::MatrixXd amplitude;     ///< With `background`, the least-squares fit of a spot plus a constant.
  Eigen::MatrixXd background;
  PixelMask significant;  ///< Whether the amplitude stands above the noise at the level `spot_significance`.
};

/// Half the side of the square window that holds a spot of width `sigma`.
int window_radius(double sigma);

/// For each pixel of a `rows` x `cols` picture, the row of `centres` nearest to it among those whose window of `radius`
/// around the pixel nearest to them holds it; -1 where none does. `centres` holds a place a row, in the picture's two
/// indices, with pixel centres at whole numbers from 0; a place that is not finite holds no pixel.
Eigen::MatrixXi nearest_spots(const Eigen::MatrixX2d& centres, Eigen::Index rows, Eigen::Index cols, int radius);

/// Windows that leave the picture are mirrored at its edge, so both its sides must exceed `window_radius(sigma)`.
SpotMaps compute_spot_maps(const Eigen::MatrixXd& picture, double sigma);

}  // namespace florvane
