// The judgements of the picture, before detection and of its outcome, each with its bounds.

#include "florvane/judgements/picture.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "florvane/detection/bright_patches.hpp"
#include "florvane/detection/candidates.hpp"
#include "florvane/detection/spot_fit.hpp"
#include "florvane/planar/triangulation.hpp"
#include "florvane/utils/median.hpp"

namespace florvane {

/// Spacings over sigma below which neighbouring markers blur into each other and detection loses and misplaces some:
/// set by the small phantom (10 px apart: 1.9 holds, 2.0 gives up to 2.5 times the error) and at 14 px (2.6 holds).
/// Markers wider than sigma are found as well.
constexpr double fewest_sigmas_apart = 6;

namespace {

/// The spacing of the points: over the points, the median of the median distance from each to its Delaunay
/// neighbours; 0 without a triangle. Each point of a lattice has its neighbours all round it at the spacing, so that
/// the median of their distances reads it however the noise of the fits scatters them; the distance to the nearest of
/// them reads short by the least of several scattered distances, 0.98 to 0.996 of the spacing on sound images where
/// this reads 1.000 to 1.001.
double median_neighbour_distance(const Eigen::MatrixXd& positions) {
  std::vector<std::vector<int>> neighbours(positions.rows());
  const Eigen::MatrixXi triangles = delaunay_triangulation(positions);
  for (const auto& corners : triangles.rowwise()) {
    for (int k = 0; k < 3; ++k) {
      neighbours[corners(k)].push_back(corners((k + 1) % 3));
      neighbours[corners((k + 1) % 3)].push_back(corners(k));
    }
  }
  std::vector<double> typical;
  for (Eigen::Index point = 0; point < positions.rows(); ++point) {
    // An edge inside the hull borders two triangles.
    std::vector<int>& around = neighbours[point];
    std::ranges::sort(around);
    around.erase(std::ranges::unique(around).begin(), around.end());
    if (around.empty()) continue;
    std::vector<double> distances;
    for (const int other : around) distances.push_back((positions.row(point) - positions.row(other)).norm());
    typical.push_back(median(std::move(distances)));
  }
  return typical.empty() ? 0 : median(std::move(typical));
}

}  // namespace

void require_sigma_for_spacing(const Detection& detection, double sigma) {
  const double spacing = median_neighbour_distance(detection.positions);
  if (spacing == 0 || spacing >= fewest_sigmas_apart * sigma) return;
  throw std::runtime_error(fmt::format(
      R"(The points found lie {:.3g} pixels apart (the median distance from each to its neighbours), less than {:g} )"
      R"(times "sigma" {:g}, which blurs neighbouring markers into each other: set "sigma" to at most {:.2f}, as )"
      R"(wider markers are found as well. Or the points are not the markers, which must be bright dots on a dark )"
      R"(background)",
      spacing, fewest_sigmas_apart, sigma, std::floor(100 * spacing / fewest_sigmas_apart) / 100));
}

/// Bright markers leave most pixels dark, so the median grey lies near the darkest; dark dots put it near the
/// brightest. The bound on how far it lies above the darkest thousandth over how far below the brightest: see the
/// validation page, "Dark dots on a bright background".
constexpr double most_background_height = 3;

void require_bright_markers(const Eigen::MatrixXd& image) {
  if (image.size() == 0) return;
  // The flat tops of overexposed markers hold the brightest grey and, where they cover much of the picture, raise the
  // median towards it: the pixels that the camera clipped take no part.
  const double clipped = clipped_grey(image);
  const Eigen::Index stride = std::max<Eigen::Index>(1, image.size() / (1 << 16));
  std::vector<double> sample;
  for (Eigen::Index k = 0; k < image.size(); k += stride)
    if (image.reshaped()[k] < clipped) sample.push_back(image.reshaped()[k]);
  if (sample.empty()) return;
  const double darkest = quantile(sample, 0.001), middle = quantile(sample, 0.5), brightest = quantile(sample, 0.999);
  if (!(middle - darkest > most_background_height * (brightest - middle))) return;
  throw std::runtime_error(fmt::format(
      "The image shows dark dots on a bright background: its median grey lies {:.1f} times as far above its darkest "
      "thousandth of the pixels as below its brightest, where bright markers on a dark background leave most pixels "
      "near the darkest. The markers must be bright dots on a dark background: invert the image",
      (middle - darkest) / std::max(brightest - middle, std::numeric_limits<double>::min())));
}

/// Where more than this share of the pixels lie at the grey at which the camera clipped the picture, the background
/// between the markers reaches it and their flat tops join: see the validation page, "Saturated markers".
constexpr double most_clipped_share = 0.5;

/// Where the background's noise reaches the clipped grey, pixels alone or in pairs lie at it beside the flat tops: more
/// than this share of the tops, where at least `fewest_clipped_tops` are, and the fits come out wrong: see the
/// validation page, "Saturated markers".
constexpr double most_clipped_specks = 0.12;
constexpr Eigen::Index fewest_clipped_tops = 100;
constexpr int largest_clipped_speck = 2;

void require_unclipped_background(const Eigen::MatrixXd& image) {
  const double clipped = clipped_grey(image);
  if (!std::isfinite(clipped)) return;
  const PixelMask at_top = image.array() >= clipped;
  const double share = static_cast<double>(at_top.count()) / static_cast<double>(image.size());
  if (share <= most_clipped_share) {
    const Eigen::MatrixXi labels = label_patches(at_top);
    std::vector<int> sizes(static_cast<std::size_t>(labels.maxCoeff()) + 1, 0);
    for (const int label : labels.reshaped())
      if (label > 0) ++sizes[label];
    const auto specks =
        std::ranges::count_if(sizes, [](int size) { return size > 0 && size <= largest_clipped_speck; });
    const auto tops = std::ranges::count_if(sizes, [](int size) { return size > largest_clipped_speck; });
    if (tops < fewest_clipped_tops || !(static_cast<double>(specks) > most_clipped_specks * static_cast<double>(tops)))
      return;
    throw std::runtime_error(fmt::format(
        "{} pixels alone or in pairs lie at the image's brightest grey, where the camera clipped them, beside {} flat "
        "tops of markers: the background's noise reaches the camera's full scale, and the markers' tops cannot be told "
        "from it. Image the markers with a shorter exposure or a lower gain, so that their peaks stay below full scale",
        specks, tops));
  }
  throw std::runtime_error(fmt::format(
      "{:.0f} % of the pixels lie at the image's brightest grey, where the camera clipped them: the markers' flat "
      "tops join, and they cannot be told apart. Image the markers with a shorter exposure or a lower gain, so that "
      "their peaks stay below the camera's full scale",
      100 * share));
}

/// A patch of light that lies further above the background around it than this many markers' heights drowns the
/// markers under it in its noise, and the markers at its edge are dragged; a cell's glow as bright as the markers lies
/// one height above it: see the validation page, "Bright blotches".
constexpr double most_patch_height = 1.5;

void require_no_bright_patch(const Eigen::MatrixXd& image, double sigma) {
  const std::optional<BrightPatch> patch = brightest_patch(image, sigma);
  if (!patch) return;
  // Where the patch reaches the camera's full scale between the markers, it hides them, however far above the
  // background around it that lies.
  const bool clipped = patch->background >= clipped_grey(image);
  if (!clipped && !(patch->height > most_patch_height)) return;
  const std::string how =
      clipped
          ? std::string("whose light reaches the camera's full scale between the markers under it")
          : fmt::format("whose background lies {:.3g} times the markers' height above that around it, more than {:g}",
                        patch->height, most_patch_height);
  throw std::runtime_error(fmt::format(
      "The image holds a patch of light near ({:.0f}, {:.0f}), about {:.0f} px across, {}, as dirt out of focus, a "
      "reflection or a cell shining in the markers' channel gives: it drowns the markers under it. Clean the optics "
      "and the gel, or image a part of the gel without it",
      patch->place.x(), patch->place.y(), patch->extent(), how));
}

}  // namespace florvane
