#pragma once

#include <Eigen/Core>

#include <vector>

#include "florvane/detection/DetectionParams.hpp"
#include "florvane/detection/Verdict.hpp"
#include "florvane/detection/spot_maps.hpp"
#include "florvane/detection/unexplained_light.hpp"

namespace florvane {

struct Detection {
  /// n x 2. The centre of the pixel in column c and file row r, both from 0, is (x, y) = (c + 1, r + 1).
  Eigen::MatrixXd positions;
  DetectionParams statistics;
  /// What detection itself saw wrong with each spot, one per row of `positions`: `Verdict::cut_by_edge` for a centre
  /// within 3 sigma of the image's edge, `Verdict::camera_defect` for one whose window's defective pixels hold more
  /// than a fifth of what it tells of the position along an axis (`Verdict::overlay` where marks burnt into the image,
  /// `overlay_pixels`, hold it), `Verdict::dark_band` for a centre within 3 sigma of the far side of a dark
  /// band's pixels (`dark_bands`), `Verdict::fibre` for one whose window reaches a bright streak (`bright_streaks`), in
  /// that order; `Verdict::measured` where it saw nothing.
  std::vector<Verdict> flaws;
  /// The light around each spot (`unexplained_light`), one row per row of `positions`, as the dragged verdict measured
  /// it, and kept for the judgements of the markers' places.
  LightAroundMarkers light;
  /// The pixels that the fits left out (`UnlitPixels::left_out`), laid out as the image; empty where none were found.
  PixelMask left_out;
};

/// Finds bright Gaussian spots with a standard deviation of `sigma` pixels on a background that is locally flat, or
/// tilted where the light around a spot shows a slope, in an image laid out as `read_image` delivers it.
/// `otsu_multiplier` scales the grey level that a spot must exceed. The pixels that a camera's defects spoil
/// (`defective_pixels` for this sigma) count as the median of their neighbours in the search for spots, and not at all
/// in their fits. Spots that are pieces of a bright streak rather than markers on it are no detections.
///
/// An empty or constant image has no spots; nor is any found with a sigma that is not positive or is too large for the
/// image. The result does not depend on the number of threads.
Detection point_source_detection(const Eigen::MatrixXd& image, double sigma, float otsu_multiplier);

/// What detection sees wrong with spots of width `sigma` at `positions` (n x 2 or more, in the frame of
/// `Detection::positions`) whose fits gave the `amplitudes` and `backgrounds`: the verdicts of `Detection::flaws`,
/// found by the same rules, on the streaks that these spots leave and the defective pixels of `image`, but that these
/// spots were fitted with the light of the streaks, which detection takes away before it fits the markers under them
/// again: each whose window reaches a bright streak, or the faint ends of one, lies on it. A spot that detection would
/// take for a piece of a streak, and so not find, lies on it too. All `Verdict::measured` where no spot can be found.
std::vector<Verdict> detection_flaws(const Eigen::MatrixXd& image, double sigma, const Eigen::MatrixXd& positions,
                                     const Eigen::VectorXd& amplitudes, const Eigen::VectorXd& backgrounds);

/// The light of the faint streaks that detection takes away before it fits the markers under them again, found beside
/// spots of width `sigma` at `positions` (n x 2 or more, in the frame of `Detection::positions`) whose fits gave the
/// `amplitudes` (those of 0 or less take no part), in the layout of `image`; empty where there are none.
Eigen::MatrixXd faint_streak_light(const Eigen::MatrixXd& image, double sigma, const Eigen::MatrixXd& positions,
                                   const Eigen::VectorXd& amplitudes);
/// The same with the `unlit_pixels` of `image` for `sigma`, as detection has found them already.
Eigen::MatrixXd faint_streak_light(const Eigen::MatrixXd& image, double sigma, const Eigen::MatrixXd& positions,
                                   const Eigen::VectorXd& amplitudes, const UnlitPixels& unlit);

/// The patches of `streaks` that hold a pixel of `bright`, whole, in the shape of both; empty if either is. A search
/// for faint streaks may find none where one for bright streaks finds some, as on some images of a cell's glow.
PixelMask streaks_holding(const PixelMask& streaks, const PixelMask& bright);

}  // namespace florvane
