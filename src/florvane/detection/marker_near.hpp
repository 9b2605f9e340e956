#pragma once

#include <Eigen/Core>
#include <optional>

#include "florvane/detection/DetectionParams.hpp"
#include "florvane/detection/Verdict.hpp"
#include "florvane/detection/defects.hpp"
#include "florvane/detection/spot_fit.hpp"

namespace florvane {

/// A marker fitted where the user saw one.
struct MarkerNear {
  Eigen::Vector2d position;  ///< In the frame of `Detection::positions`.
  internal::Params params;
  double p_value;
  Verdict flaw;  ///< What detection would see wrong with it, as in `Detection::flaws`.
};

/// What detection makes of a whole picture before it fits a marker: the light of overlays and defective pixels replaced
/// and left out of the fits, the Otsu level and the limits of a fit. The same for every click in one picture.
struct MarkerPicture {
  MarkerPicture(const Eigen::MatrixXd& image, double sigma);

  double sigma;
  bool blank;  ///< No light to fit: an empty or constant picture, or no width of a marker.
  UnlitPixels unlit;
  Eigen::MatrixXd clean;
  double otsu_level;
  FitLimits limits;
};

/// The marker whose light lies within `reach` of `place`, both in the frame of `Detection::positions`, fitted as
/// detection fits one in `image` with markers of width `sigma`: the strongest spot there that detection would take for
/// a candidate (significant and brighter than `otsu_multiplier` times the Otsu level) and more than half of `reach`
/// from every point of `others` (n x 2 or more, those already found), fitted with the pixels nearer another point, of
/// other spots and defective ones left out, on a tilted background where the light around it shows a slope; its
/// amplitude must stand above the noise by detection's test at the level `spot_significance`, and above what the
/// picture's noise gives a spot by chance (`stands_above_chance`), or its light must reach the grey at which the camera
/// clipped the picture. None where no marker's light is there.
std::optional<MarkerNear> marker_near(const Eigen::MatrixXd& image, double sigma, float otsu_multiplier,
                                      const Eigen::Vector2d& place, double reach, const Eigen::MatrixXd& others);
/// The same in a picture already prepared.
std::optional<MarkerNear> marker_near(const MarkerPicture& picture, float otsu_multiplier, const Eigen::Vector2d& place,
                                      double reach, const Eigen::MatrixXd& others);

}  // namespace florvane
