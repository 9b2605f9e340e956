#pragma once

// A camera's clusters of hot and dead pixels: blocks of 2 x 2 to `widest_band` x `widest_band` pixels.

#include <Eigen/Core>

#include "florvane/detection/spot_maps.hpp"

namespace florvane::picture_defects {

/// Marks the blocks of 2 x 2 to `widest_band` x `widest_band` pixels that stand above every pixel around them by more
/// than `cluster_step` spans, and by twice as much as a marker of width `sigma` as high as the span does; or below them
/// by more than `dead_step` and below the background (`dark`), as the pits between markers lie above it. Single pixels
/// are left to the typical greys, as noise on a faint marker can make one stand out so far.
void mark_clusters(const Eigen::MatrixXd& picture, double span, double sigma, double dead_step, double dark,
                   PixelMask& defects);

}  // namespace florvane::picture_defects
