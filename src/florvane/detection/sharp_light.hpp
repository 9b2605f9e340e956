#pragma once

// Light far above the markers that no optics blurs: tracks that a camera records, and marks drawn at the picture's
// brightest grey however thin their strokes.

#include <Eigen/Core>

#include "florvane/detection/spot_maps.hpp"

namespace florvane::picture_defects {

/// The light far above the markers that no marker gives, as it raises the brightest greys by which the other defects
/// and the markers are told: pieces of pixels that lie far above the markers (`far_above_markers`), touching along the
/// rows, the columns or the diagonals. Those that hold `least_marked_top` pixels at the picture's brightest grey, and
/// are no line `widest_band` pixels wide at most at any slant, are marks drawn at that grey, as text is, however thin
/// and dense its strokes, with the pieces near them, as the glyphs of one label lie, and a pixel beyond, which its soft
/// edges light. The others that hold at least `shortest_streak` sharp pixels (`sharp_pixels`) are tracks that the
/// camera recorded, as charged particles leave them at any slant, and its hot lines. Pieces that are neither, as the
/// light of a cell or of dirt blurred as the markers are, are left to the checks of the picture. Either empty if none
/// is.
struct SharpLight {
  PixelMask marks, tracks;
};
SharpLight sharp_light(const Eigen::MatrixXd& picture, double sigma);

}  // namespace florvane::picture_defects
