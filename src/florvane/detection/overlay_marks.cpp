#include "florvane/detection/overlay_marks.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "florvane/detection/candidates.hpp"
#include "florvane/detection/defect_measures.hpp"
#include "florvane/detection/pixel_patches.hpp"
#include "florvane/detection/streaks.hpp"
#include "florvane/utils/median.hpp"

namespace florvane {
namespace {

using Eigen::Index;
using namespace picture_defects;

/// How much further above the background than the brightest thousandth of the other pixels the grey of an overlay lies.
constexpr double overlay_reach = 2;
/// The flat top of an overexposed marker is a disc, which fills three quarters of its bounds, two that touch about
/// three fifths; the strokes of a glyph fill less than this share.
constexpr double most_hollow_fill = 0.5;
/// Flat tops of overexposed markers that join, as a marker's and a speck's, or those of markers drawn close, hold 2 to
/// 4 times the pixels of the median top of one marker; a scale bar 50 times and more.
constexpr double most_joined_tops = 6;
/// A disc of this radius inside flat tops that join reaches 0.85 of their pixels and more, where the strokes of text,
/// at most 4 pixels wide, hold none; a glyph 24 pixels high gives up to 0.58.
constexpr double top_disc_radius = 2;
constexpr double least_disc_share = 0.75;
/// The rounds in which the greys of the pixels beside the marks are told apart from those of the markers.
constexpr int overlay_rounds = 4;

/// The background and the brightest thousandth of a sample of the pixels below `top` and off `marks`; none if no pixel
/// is.
struct OtherGreys {
  double background, brightest;
};
std::optional<OtherGreys> other_greys(const Eigen::MatrixXd& picture, double top, const PixelMask& marks) {
  const Index stride = std::max<Index>(1, picture.size() / sample_size);
  std::vector<double> others;
  for (Index k = 0; k < picture.size(); k += stride)
    if (const double grey = picture.reshaped()[k]; grey < top && !marks.reshaped()[k]) others.push_back(grey);
  if (others.empty()) return std::nullopt;
  const double background = median(std::span<double>(others));
  const auto outliers = static_cast<std::size_t>(outlier_share * static_cast<double>(others.size()));
  return OtherGreys{background, nth_smallest(others, others.size() - 1 - outliers)};
}

/// The share of the pixels of `patch` that lie in a disc of `radius` pixels that lies wholly in the patch.
double share_in_discs(const Patch& patch, double radius) {
  const auto reach = static_cast<int>(std::floor(radius));
  std::vector<Pixel> disc;
  for (int j = -reach; j <= reach; ++j)
    for (int i = -reach; i <= reach; ++i)
      if (std::hypot(i, j) <= radius) disc.push_back({i, j});
  // The patch in its bounds, with a border of the disc's reach.
  const int rows = patch.height() + 2 * reach, cols = patch.width() + 2 * reach;
  PixelMask in = PixelMask::Constant(rows, cols, false), covered = in;
  for (const auto [i, j] : patch.pixels) in(i - patch.top + reach, j - patch.left + reach) = true;
  for (const auto [i, j] : patch.pixels) {
    const int row = i - patch.top + reach, column = j - patch.left + reach;
    if (std::ranges::all_of(disc, [&](Pixel d) { return in(row + d.row, column + d.column); }))
      for (const Pixel d : disc) covered(row + d.row, column + d.column) = true;
  }
  return static_cast<double>(covered.count()) / static_cast<double>(patch.pixels.size());
}

/// The median number of pixels of the flat tops of one marker each among `tops`; 0 if none is.
double median_flat_top(const std::vector<Patch>& tops) {
  std::vector<double> sizes;
  for (const Patch& top : tops)
    if (is_one_flat_top(top.pixels)) sizes.push_back(static_cast<double>(top.pixels.size()));
  return sizes.empty() ? 0 : median(std::move(sizes));
}

/// Whether a patch at the clipped grey may be the flat tops of overexposed markers that join, of which one marker's
/// holds `one_top` pixels as a rule: a few tops' pixels, round enough for discs to fill them.
bool may_be_joined_tops(const Patch& patch, double one_top) {
  return static_cast<double>(patch.pixels.size()) <= most_joined_tops * one_top &&
         share_in_discs(patch, top_disc_radius) >= least_disc_share;
}

}  // namespace

PixelMask overlay_pixels(const Eigen::MatrixXd& picture, double sigma) {
  if (picture.size() == 0) return {};
  const double top = picture.maxCoeff();
  const std::vector<Patch> at_top = patches_of(picture.array() == top);
  const double one_top = median_flat_top(at_top);
  PixelMask overlay = PixelMask::Constant(picture.rows(), picture.cols(), false);
  // The smooth edges of a mark, and glyphs too thin to reach its grey, hold more pixels than the brightest thousandth
  // that the markers reach: the greys of the other pixels are taken away from the marks found so far, round by round,
  // until those no longer grow.
  for (int round = 0; round < overlay_rounds; ++round) {
    // The glyphs of a label lie within a few pixels of each other: the greys of the markers are told from those
    // further from the marks found.
    const std::optional<OtherGreys> greys = other_greys(
        picture, top, within_square(overlay, static_cast<Index>(std::ceil(marks_apart * longest_marker(sigma)))));
    if (!greys) return {};
    const double background = greys->background, brightest = greys->brightest;
    const bool far_above = top - background > overlay_reach * (brightest - background);
    PixelMask found = PixelMask::Constant(picture.rows(), picture.cols(), false);
    for (const Patch& patch : at_top) {
      const bool wide = patch.height() > widest_band && patch.width() > widest_band;
      const bool longer_than_marker = std::max(patch.height(), patch.width()) > longest_marker(sigma);
      const bool thin = static_cast<double>(patch.pixels.size()) < most_hollow_fill * patch.height() * patch.width();
      // Where the markers reach the mark's grey, their flat tops join where they are overexposed, and are no mark.
      if (wide && (far_above || ((longer_than_marker || thin) && !may_be_joined_tops(patch, one_top))))
        for (const auto [i, j] : patch.pixels) found(i, j) = true;
    }
    if (!found.any()) return {};
    // The glyphs within a marker's length of a mark: where its grey lies far above the markers, those beyond them, and
    // where the markers reach it, those at it, as the small strokes of a glyph are. Then the pixels joined to the marks
    // that are brighter than the markers reach, and a pixel beyond, which the edge lights by a share of a pixel.
    const double far = background + overlay_reach * (brightest - background);
    const PixelMask beside = within_square(found, static_cast<Index>(std::ceil(longest_marker(sigma))));
    const PixelMask glyphs = far_above ? PixelMask(picture.array() > far) : PixelMask(picture.array() == top);
    for (const Patch& patch : patches_of(glyphs))
      if (std::ranges::any_of(patch.pixels, [&](Pixel pixel) { return beside(pixel.row, pixel.column); }))
        for (const auto [i, j] : patch.pixels) found(i, j) = true;
    for (Index count = -1; count != found.count();) {
      count = found.count();
      grow(found, [&](Index i, Index j) { return picture(i, j) > brightest; });
    }
    grow_by(found, 1);
    const bool settled = (found == overlay).all();
    overlay = std::move(found);
    if (settled) break;
  }
  return overlay;
}

}  // namespace florvane
