#pragma once

#include <Eigen/Core>

#include "florvane/detection/spot_maps.hpp"

namespace florvane {

/// The pixels of a picture that a camera's defects have spoilt, and that hold no measurement: those beyond its typical
/// grey levels (`typical_greys`), such as hot and dead pixels and small clusters of them, and bands of up to three
/// lines that are brighter, or darker, than the lines on either side of them nearly all along, as hot and dead columns
/// and rows are, and pieces of them. A hot band must stand out further than markers of width `sigma` can make a line
/// stand out, also where rows of markers follow the lines; a dead band must lie below the ground between the markers.
/// A cluster must stand out further than the peak of a marker of width `sigma` can.
/// Empty if there are none.
PixelMask defective_pixels(const Eigen::MatrixXd& picture, double sigma);

/// The largest share, of the two axes, of what the pixels around a marker of width `sigma` at `position` (column,
/// row, from 0) tell of its position that lie on `defects`: the sum of the squared slopes of the marker there, over
/// that within `window_radius(sigma)` of its centre. 0 if `defects` is empty.
double defective_information(const PixelMask& defects, const Eigen::Vector2d& position, double sigma);

/// The picture with each defective pixel replaced by the median of its sound neighbours, those nearest first, and then
/// stretched over the picture's own range of grey levels.
Eigen::MatrixXd without_defects(const Eigen::MatrixXd& picture, const PixelMask& defects);

}  // namespace florvane
