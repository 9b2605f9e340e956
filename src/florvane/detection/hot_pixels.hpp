#pragma once

// A camera's hot pixels, one by one.

#include <Eigen/Core>

#include "florvane/detection/spot_maps.hpp"

namespace florvane::picture_defects {

/// Marks the single pixels that stand above each of the eight around them by more than `spike_step` times the height
/// of the brighter markers of width `sigma`, told from the brightest thousandth of the picture with every pixel lowered
/// to its brightest neighbour: a marker's peak then keeps at least the share of its height that it gives a pixel beside
/// it, and hot pixels, however many, cannot raise it. A marker's peak stands above its neighbours by less than its
/// height, and noise on the faintest marker never goes so far.
void mark_spikes(const Eigen::MatrixXd& picture, double sigma, PixelMask& defects);

}  // namespace florvane::picture_defects
