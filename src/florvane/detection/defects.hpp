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

/// The picture with each defective pixel replaced by the median of its sound neighbours, those nearest first, and then
/// stretched over the picture's own range of grey levels.
Eigen::MatrixXd without_defects(const Eigen::MatrixXd& picture, const PixelMask& defects);

}  // namespace florvane
