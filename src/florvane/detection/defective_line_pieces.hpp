#pragma once

// Pieces of a camera's hot and dead lines: stretches, at least `shortest_streak` pixels long, of columns and rows that
// the camera spoils along part of their length.

#include <Eigen/Core>

#include "florvane/detection/spot_maps.hpp"

namespace florvane::picture_defects {

/// Marks in `defects` the pieces of bands of up to `widest_band` columns, and of rows, whose every pixel stands above
/// the lines on either side by more than `hot_step`, or below them by more than `dead_step` and below `dark`, with the
/// pixels beyond their ends that keep their greys, as where a piece crosses a marker.
void mark_defective_line_pieces(const Eigen::MatrixXd& picture, double hot_step, double dead_step, double dark,
                                PixelMask& defects);

}  // namespace florvane::picture_defects
