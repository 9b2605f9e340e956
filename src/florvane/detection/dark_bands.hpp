#pragma once

#include <Eigen/Core>

#include "florvane/detection/spot_maps.hpp"

namespace florvane {

/// The pixels of dark bands, as dead lines side by side and scratches make them: where the mean of the 3 x 3 pixels
/// around lies far below the background between the markers near it, three quarters of the way from it to the darkest
/// pixel and by more than noise takes such a mean, or where the 3 x 3 pixels all read the darkest grey and fewer than a
/// fiftieth of those around do, as in dim light, along more than `longest_marker(sigma)`. Pieces of a band that
/// the markers under it break, up to 6 `sigma` apart, are one band. Where the light is so dim that a band letting a
/// third of it through lies too few standard deviations of a mean of nine below the background, also the lines along
/// which the markers stand less than half as high as those around, more of them than chance gives and with markers
/// of full height on both sides. Both empty if there are none.
struct DarkBands {
  PixelMask dark;    ///< The pixels that lie so far below the background.
  PixelMask extent;  ///< The bands that they make, with the holes and dents that the markers under them light.
};
DarkBands dark_bands(const Eigen::MatrixXd& picture, double sigma);

}  // namespace florvane
