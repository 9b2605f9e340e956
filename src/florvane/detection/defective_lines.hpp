#pragma once

// A camera's hot and dead lines: columns and rows, and bands of up to `widest_band` of them side by side, that stand
// apart from the lines on either side of them nearly all along.

#include <Eigen/Core>

#include "florvane/detection/spot_maps.hpp"

namespace florvane::picture_defects {

/// The background that a band of lines is judged over: pixels below `dark` lie below the background between the
/// markers, where no marker's light reaches, and grey levels above `faint` count from it.
struct BandBackground {
  double faint, dark;
};

/// Marks in `defects` the columns and rows of `picture`, and the bands of them, that stand apart from the lines on
/// either side of them nearly all along: brighter than markers of width `sigma` can make them, or darker and below
/// `background`. The dead are found first, as a hot band is judged against the nearest lines that are not dead.
void mark_defective_lines(const Eigen::MatrixXd& picture, double sigma, BandBackground background, PixelMask& defects);

}  // namespace florvane::picture_defects
