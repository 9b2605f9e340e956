#pragma once

#include <Eigen/Core>

#include "florvane/detection/spot_maps.hpp"

namespace florvane {

/// The pixels of a picture that a camera's defects have spoilt, and that hold no measurement: those beyond its typical
/// grey levels (`typical_greys`), such as hot and dead pixels and small clusters of them, and bands of up to three
/// lines that are brighter, or darker, than the lines on either side of them nearly all along, as hot and dead columns
/// and rows are, and pieces of them. A hot band must stand out further than markers of width `sigma` can make a line
/// stand out, also where rows of markers follow the lines; a dead band must lie below the background between the
/// markers. A cluster must stand out further than the peak of a marker of width `sigma` can. Empty if there are none.
PixelMask defective_pixels(const Eigen::MatrixXd& picture, double sigma);

/// The pixels of marks burnt into a picture, as scale bars, time stamps and their text are: patches of the picture's
/// brightest grey, one grey all over, that are wider than `widest_band` lines both ways, where that grey lies further
/// above the background than twice the brightest thousandth of the other pixels do, or, where the markers reach it,
/// that are longer than `longest_marker(sigma)` or fill less than half their bounds, as strokes do and the flat top of
/// an overexposed marker never does, unless they may be the flat tops of a few such markers that join: no more pixels
/// than a few of the round tops hold, and filled by discs too wide for strokes. With the pixels around them that stand
/// brighter than the other pixels reach, as the soft edge of a mark does. Narrower patches, as hot lines and clusters,
/// are left to `defective_pixels`. Empty if there are none.
PixelMask overlay_pixels(const Eigen::MatrixXd& picture, double sigma);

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
