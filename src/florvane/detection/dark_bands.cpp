#include "florvane/detection/dark_bands.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>
#include <vector>

#include "florvane/detection/candidates.hpp"
#include "florvane/detection/defect_measures.hpp"
#include "florvane/detection/dimmed_lines.hpp"
#include "florvane/detection/pixel_patches.hpp"
#include "florvane/detection/streaks.hpp"
#include "florvane/utils/median.hpp"

namespace florvane {
namespace {

using Eigen::Index;
using namespace picture_defects;

/// The side, in sigmas, of the tiles whose darkest fiftieth gives the background between the markers near a dark band:
/// many markers wide, and as small as a vignette leaves it flat.
constexpr double dark_tile = 20;
/// The tiles, this many to a side around each, whose median background stands for its own: a straight band crosses at
/// most about nine of them, fewer than half.
constexpr Index dark_tile_block = 5;
/// A pixel of a dark band lies, in the mean of the 3 x 3 pixels around it, below this share of the way from the
/// darkest pixel up to the background between the markers, and below that background by this many standard deviations
/// of the noise of such a mean. A sound picture's darkest pixel lies about two standard deviations of a pixel's noise
/// below that background, so that this is eight standard deviations of the mean.
constexpr double dark_band_depth = 0.75;
constexpr double dark_band_noise = 6;
/// How far apart, in sigmas, the pieces of one dark band may lie: the markers under a scratch that lets some of their
/// light through break it into pieces up to about 5 sigmas apart.
constexpr double dark_band_gap = 3;

/// Between markers as wide as a sixth of their spacing the darkest pixels lie above the background by the tails of the
/// three markers around, up to 3 exp(-6) of a marker's peak: beyond the last markers, as along the picture's edge, the
/// background lies that much lower without any band. A band lies below the markers' valleys by more.
constexpr double valley_tails = 3 * 0.002479;  // exp(-6)

/// The smallest step between the greys of `picture`, from a sample of its pixels; 0 where they are all one grey.
double grey_step(const Eigen::MatrixXd& picture) {
  std::vector<double> greys = sample_of(picture);
  std::ranges::sort(greys);
  greys.erase(std::ranges::unique(greys).begin(), greys.end());
  double step = 0;
  for (std::size_t k = 1; k < greys.size(); ++k)
    if (step == 0 || greys[k] - greys[k - 1] < step) step = greys[k] - greys[k - 1];
  return step;
}

/// The share of the light that the faintest scratches let through, which a mean of nine pixels must tell from the
/// background.
constexpr double seen_through = 1.0 / 3;

/// For each pixel, the background between the markers around it: the darkest fiftieth of its tile, as the median of
/// the tiles around it has it.
Eigen::MatrixXd dark_background(const Eigen::MatrixXd& picture, Index tile) {
  const Index rows = picture.rows(), cols = picture.cols();
  const Index tile_rows = std::max<Index>(1, rows / tile), tile_cols = std::max<Index>(1, cols / tile);
  const auto tile_of = [](Index k, Index size, Index tiles) { return std::min(k * tiles / size, tiles - 1); };
  Eigen::MatrixXd darkest(tile_rows, tile_cols);
  std::vector<double> greys;
  for (Index n = 0; n < tile_cols; ++n)
    for (Index m = 0; m < tile_rows; ++m) {
      greys.clear();
      for (Index j = n * cols / tile_cols; j < (n + 1) * cols / tile_cols; ++j)
        for (Index i = m * rows / tile_rows; i < (m + 1) * rows / tile_rows; ++i) greys.push_back(picture(i, j));
      darkest(m, n) = quantile(greys, dark_share);
    }
  Eigen::MatrixXd background(tile_rows, tile_cols);
  const Index half = dark_tile_block / 2;
  for (Index n = 0; n < tile_cols; ++n)
    for (Index m = 0; m < tile_rows; ++m) {
      greys.clear();
      for (Index b = std::max<Index>(n - half, 0); b <= std::min(n + half, tile_cols - 1); ++b)
        for (Index a = std::max<Index>(m - half, 0); a <= std::min(m + half, tile_rows - 1); ++a)
          greys.push_back(darkest(a, b));
      background(m, n) = median(std::span<double>(greys));
    }
  Eigen::MatrixXd per_pixel(rows, cols);
  for (Index j = 0; j < cols; ++j)
    for (Index i = 0; i < rows; ++i)
      per_pixel(i, j) = background(tile_of(i, rows, tile_rows), tile_of(j, cols, tile_cols));
  return per_pixel;
}

}  // namespace

DarkBands dark_bands(const Eigen::MatrixXd& picture, double sigma) {
  if (picture.size() == 0) return {};
  const Index rows = picture.rows(), cols = picture.cols();
  const double noise = noise_of(picture), darkest = picture.minCoeff();
  const Eigen::MatrixXd background = dark_background(picture, static_cast<Index>(std::ceil(dark_tile * sigma)));
  // The light of a cell raises the background under it, and the valleys of its texture lie far below that background,
  // but a band that dims the light lies below the picture's background as a whole as well, which the cell covers less
  // than half of, and a band far less.
  const double overall = median(std::vector<double>(background.reshaped().begin(), background.reshaped().end()));
  const double tails = valley_tails * std::max(grey_levels_of(picture).high - overall, 0.0);
  // Where the noise is less than a step between the picture's greys, it does not spread the rounding to whole greys
  // over them, and a background that lies lower by less than a step reads a whole step lower: the strip beyond the last
  // markers along the picture's edge would pass for a band.
  const double step = grey_step(picture);
  const double rounded_tails = tails + (noise < step ? step : 0);
  PixelMask cores = PixelMask::Constant(rows, cols, false), unlit = cores;
  for (Index j = 0; j < cols; ++j)
    for (Index i = 0; i < rows; ++i) {
      double sum = 0;
      Index count = 0, at_darkest = 0;
      for (Index n = std::max<Index>(j - 1, 0); n <= std::min(j + 1, cols - 1); ++n)
        for (Index m = std::max<Index>(i - 1, 0); m <= std::min(i + 1, rows - 1); ++m, ++count) {
          sum += picture(m, n);
          at_darkest += picture(m, n) == darkest;
        }
      const double mean = sum / static_cast<double>(count);
      const double below = std::min(darkest + dark_band_depth * (background(i, j) - darkest),
                                    std::min(background(i, j), overall) -
                                        dark_band_noise * noise / std::sqrt(static_cast<double>(count))) -
                           rounded_tails;
      // In dim light the background lies too few counts above the darkest grey for a mean of nine to lie so far below
      // it, and sound pixels read the darkest grey too; but where fewer than a fiftieth of them do, nine side by side
      // that all read it are no noise, unless the markers' tails alone, with the rounding, raise the background above
      // it.
      unlit(i, j) = at_darkest == count && background(i, j) - darkest > rounded_tails;
      cores(i, j) = mean < below;
    }
  // The pixels at the darkest grey beside those nine, at the edges of the band.
  grow(unlit, [&](Index i, Index j) { return picture(i, j) == darkest; });
  cores = cores || unlit;
  // Where a scratch that lets a third of the light through lies too few standard deviations of a mean of nine below
  // the background, the markers that it dims tell it.
  const bool dim = (1 - seen_through) * (overall - darkest) < dark_band_noise * noise / 3;
  const PixelMask lines = dim ? dim_lines(picture, background, noise, sigma, dark_tile * sigma) : PixelMask();
  if (!cores.any() && (lines.size() == 0 || !lines.any())) return {};
  // The pieces of one band, joined across the markers that break it, must reach further than a marker's light, as
  // a dead cluster does not.
  PixelMask joined = cores;
  grow_by(joined, static_cast<Index>(std::ceil(dark_band_gap * sigma)));
  DarkBands bands{PixelMask::Constant(rows, cols, false), {}};
  const Eigen::MatrixXi labels = label_patches(joined);
  std::vector<Patch> extents(static_cast<std::size_t>(std::max(labels.maxCoeff(), 1)));
  for (Index j = 0; j < cols; ++j)
    for (Index i = 0; i < rows; ++i) {
      if (!cores(i, j)) continue;
      Patch& extent = extents[labels(i, j) - 1];
      const auto row = static_cast<int>(i), column = static_cast<int>(j);
      extent.top = std::min(extent.top, row), extent.bottom = std::max(extent.bottom, row);
      extent.left = std::min(extent.left, column), extent.right = std::max(extent.right, column);
    }
  for (Index j = 0; j < cols; ++j)
    for (Index i = 0; i < rows; ++i) {
      const Patch& extent = extents[labels(i, j) > 0 ? labels(i, j) - 1 : 0];
      bands.dark(i, j) = cores(i, j) && std::max(extent.height(), extent.width()) > longest_marker(sigma);
    }
  if (lines.size() > 0) bands.dark = bands.dark || lines;
  if (!bands.dark.any()) return {};
  // The markers under a scratch light the pixels around them, and the band that cuts the markers beside it runs on
  // across them.
  const auto gap = static_cast<Index>(std::ceil(dark_band_gap * sigma));
  PixelMask outside = bands.dark;
  grow_by(outside, gap);
  outside = !outside;
  grow_by(outside, gap);
  bands.extent = !outside;
  return bands;
}

}  // namespace florvane
