#pragma once

#include <Eigen/Core>

#include "florvane/detection/spot_maps.hpp"

namespace florvane {

/// The pixels of marks burnt into a picture, as scale bars, time stamps and their text are: patches of the picture's
/// brightest grey, one grey all over, that are wider than `widest_band` lines both ways, where that grey lies further
/// above the background than twice the brightest thousandth of the other pixels do, or, where the markers reach it,
/// that are longer than `longest_marker(sigma)` or fill less than half their bounds, as strokes do and the flat top of
/// an overexposed marker never does, unless they may be the flat tops of a few such markers that join: no more pixels
/// than a few of the round tops hold, and filled by discs too wide for strokes. With the pixels around them that stand
/// brighter than the other pixels reach, as the soft edge of a mark does. Narrower patches, as hot lines and clusters,
/// are left to `defective_pixels`. Empty if there are none.
PixelMask overlay_pixels(const Eigen::MatrixXd& picture, double sigma);

}  // namespace florvane
