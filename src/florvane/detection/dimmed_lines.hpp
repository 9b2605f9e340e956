#pragma once

// Lines along which the markers are dimmed: scratches that let part of the light through, in light too dim for the
// pixels between the markers to show them.

#include <Eigen/Core>

#include "florvane/detection/spot_maps.hpp"

namespace florvane::picture_defects {

/// The lines of dimmed markers at each share of the height around that dims a marker: where, along a line, more of the
/// markers stand less than that share as high above `background` (per pixel, the darkest fiftieth of the pixels
/// between the markers) as those within `tile` pixels around than chance gives, with markers of full height on both
/// sides. `noise` is the standard deviation of a pixel's noise.
/// Their pixels within 2 `sigma` of the line's middle, from its first dimmed marker to its last; empty of them if there
/// are none.
PixelMask dim_lines(const Eigen::MatrixXd& picture, const Eigen::MatrixXd& background, double noise, double sigma,
                    double tile);

}  // namespace florvane::picture_defects
