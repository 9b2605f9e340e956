#pragma once

// What the finders of a picture's defects measure of it, whatever the kind: its grey levels and noise, and how far
// above its neighbours a marker's light can stand. The finders' own pieces, in `picture_defects`; a caller wants
// florvane/detection/defects.hpp.

#include <Eigen/Core>

#include <vector>

#include "florvane/detection/candidates.hpp"
#include "florvane/detection/spot_maps.hpp"

namespace florvane::picture_defects {

/// The share of the pixels that the darkest greys of a camera's noise leave out, as `typical_greys` does.
inline constexpr double outlier_share = 1e-3;
/// How far a cluster of defective pixels stands apart from the pixels around it, in spans from the background to the
/// brightest thousandth of the pixels, which are the peaks of the brighter markers.
inline constexpr double cluster_step = 0.6;
/// The most pixels from which grey levels are estimated.
inline constexpr Eigen::Index sample_size = 1 << 16;
/// The fewest pixels along a line that count as a piece of a defective line, not a cluster.
inline constexpr Eigen::Index shortest_streak = 4;
/// The share of the darkest pixels, which lie on the background between the markers or below it: more than a band of
/// dead lines covers, so that it cannot raise their brightest.
inline constexpr double dark_share = 0.02;
/// The widest band of lines, and the widest cluster, that counts as one defect.
inline constexpr Eigen::Index widest_band = 3;
/// How far apart, in `longest_marker` lengths, the glyphs and bars of one label may lie at most.
inline constexpr double marks_apart = 3;
/// Markers are taken three quarters as wide as the detection's sigma in the bounds of their brightness, as markers
/// narrower than it, or a background that falls off, go beyond the bounds for `sigma` a little.
inline constexpr double narrowest_share = 0.75;
/// How far beyond the noise, in its standard deviations, a sharp pixel and the pixels beside it must lie.
inline constexpr double sharp_noise = 6;

/// How much brighter than the brighter of two lines, `before` and `after` it, a line can be in a picture of markers
/// of width `sigma` over a background: at most exp(before * after / (2 sigma^2)) times as far above the background.
/// Each Gaussian is log-concave, so its value at a line is at most that factor times the weighted mean of its values at
/// the lines around, and a sum of Gaussians and a background keeps the bound.
double brightest_ratio(double sigma, Eigen::Index before, Eigen::Index after);

/// At most `sample_size` of the pixels, taken in a fixed stride.
std::vector<double> sample_of(const Eigen::MatrixXd& picture);

/// The greys of a sample of the pixels: the darkest and brightest thousandth, and the median,
/// which is the background between the markers.
struct GreyLevels {
  double low, median, high;
};
GreyLevels grey_levels_of(const Eigen::MatrixXd& picture);

/// The grey below which `share` of a sample of the pixels lie.
double grey_quantile(const Eigen::MatrixXd& picture, double share);

/// The standard deviation of a camera's noise on the background between the markers, from the differences between
/// neighbours in a sample of the pixels.
double noise_of(const Eigen::MatrixXd& picture);

/// The local maxima of `values` above `level`, `border` pixels or more inside its edge, column by column. Of equal
/// neighbours the first in the order of the pixels is the peak, so that a flat top counts once.
std::vector<Pixel> local_maxima(const Eigen::MatrixXd& values, double level, Eigen::Index border);

}  // namespace florvane::picture_defects
