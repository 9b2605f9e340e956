#pragma once

#include <Eigen/Core>

#include "florvane/detection/dark_bands.hpp"
#include "florvane/detection/overlay_marks.hpp"
#include "florvane/detection/spot_maps.hpp"

namespace florvane {

/// The pixels of a picture that a camera's defects have spoilt, and that hold no measurement: those beyond its typical
/// grey levels (`typical_greys`), such as hot and dead pixels and small clusters of them, and bands of up to three
/// lines that are brighter, or darker, than the lines on either side of them nearly all along, as hot and dead columns
/// and rows are, and pieces of them. A hot band must stand out further than markers of width `sigma` can make a line
/// stand out, also where rows of markers follow the lines; a dead band must lie below the background between the
/// markers. A cluster must stand out further than the peak of a marker of width `sigma` can. Empty if there are none.
PixelMask defective_pixels(const Eigen::MatrixXd& picture, double sigma);

/// The pixels of a picture that hold no light of the markers, each kind apart: marks burnt into it, a camera's defects,
/// found with those marks filled, as the marks hold the brightest greys and would hide them, and dark bands.
struct UnlitPixels {
  PixelMask overlay;
  PixelMask camera;
  DarkBands dark;
  /// The pixels that a fit leaves out: those of the marks, of the camera's defects and the dark ones of the bands.
  PixelMask left_out() const;
};
UnlitPixels unlit_pixels(const Eigen::MatrixXd& picture, double sigma);

/// Whether a pixel of `mask` lies nearer than `distance` to `position` (column, row, from 0).
bool lies_within(const PixelMask& mask, const Eigen::Vector2d& position, double distance);

/// The largest share, of the two axes, of what the pixels around a marker of width `sigma` at `position` (column,
/// row, from 0) tell of its position that lie on `defects`: the sum of the squared slopes of the marker there, over
/// that within `window_radius(sigma)` of its centre. 0 if `defects` is empty.
double defective_information(const PixelMask& defects, const Eigen::Vector2d& position, double sigma);

/// The places (column, row, from 0) of the local maxima of the means of 3 x 3 pixels of a picture that stand above its
/// median grey by more than six standard deviations of the noise of such a mean, and by at least `least_height`, each
/// at the centroid of the light above that grey in its 3 x 3 pixels: the peaks of its markers, seen whatever width
/// detection takes them to have, and those of any other light.
Eigen::MatrixX2d bright_peaks(const Eigen::MatrixXd& picture, double least_height = 0);

/// The pixels of either mask; empty if both are.
PixelMask either(const PixelMask& some, const PixelMask& others);

/// The picture with each defective pixel replaced by the median of its sound neighbours, those nearest first, and then
/// stretched over the picture's own range of grey levels.
Eigen::MatrixXd without_defects(const Eigen::MatrixXd& picture, const PixelMask& defects);

}  // namespace florvane
