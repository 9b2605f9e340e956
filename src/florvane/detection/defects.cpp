#include "florvane/detection/defects.hpp"

#include <tbb/parallel_for.h>

#include <Eigen/Eigenvalues>
#include <Eigen/Geometry>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "florvane/detection/candidates.hpp"
#include "florvane/detection/streaks.hpp"
#include "florvane/utils/median.hpp"
#include "florvane/utils/place_grid.hpp"

namespace florvane {
namespace {

using Eigen::Index;

/// The share of the pixels that the darkest greys of a camera's noise leave out, as `typical_greys` does.
constexpr double outlier_share = 1e-3;
/// How far a cluster of defective pixels stands apart from the pixels around it, in spans from the background to the
/// brightest thousandth of the pixels, which are the peaks of the brighter markers.
constexpr double cluster_step = 0.6;
/// How far a hot pixel stands above each of its neighbours, in heights of the brighter markers: see `mark_spikes`.
constexpr double spike_step = 2;
/// The most pixels from which grey levels are estimated.
constexpr Index sample_size = 1 << 16;
/// The fewest pixels along a line that count as a piece of a defective line, not a cluster.
constexpr Index shortest_streak = 4;
/// How far beyond the noise, in standard deviations, a dead piece of a line lies.
constexpr double dead_streak_noise = 6;
/// How far below the darkest fiftieth of the pixels, in standard deviations of the noise, a dead piece of a line or
/// a dead cluster lies.
constexpr double dead_line_noise = 2;
/// The share of the darkest pixels, which lie on the background between the markers or below it: more than a band of
/// dead lines covers, so that it cannot raise their brightest.
constexpr double dark_share = 0.02;
/// The widest band of lines, and the widest cluster, that counts as one defect.
constexpr Index widest_band = 3;
/// A band is defective when it is brighter than the lines on both sides, or darker, along at least this share of its
/// length. Noise alone makes a line the brightest of three along a third of it; in a bright picture, a line through a
/// row of markers that follows the lines is so nearly all along.
constexpr double band_share = 0.9;
/// A defective band also goes beyond what markers can make of it, along at least this share of its length; a sound
/// picture does so only through noise, along a few hundredths.
constexpr double beyond_share = 0.5;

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
/// How far apart, in `longest_marker` lengths, the glyphs and bars of one label may lie at most.
constexpr double marks_apart = 3;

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

/// Markers are taken three quarters as wide as the detection's sigma in the bounds of their brightness, as markers
/// narrower than it, or a background that falls off, go beyond the bounds for `sigma` a little.
constexpr double narrowest_share = 0.75;
/// How far beyond the edge, in widths of the narrowest marker, a marker lights the picture above its noise.
constexpr double farthest_beyond_edge = 4;

/// How much brighter than the brighter of two lines, `before` and `after` it, a line can be in a picture of markers
/// of width `sigma` over a background: at most exp(before * after / (2 sigma^2)) times as far above the background.
/// Each Gaussian is log-concave, so its value at a line is at most that factor times the weighted mean of its values at
/// the lines around, and a sum of Gaussians and a background keeps the bound.
double brightest_ratio(double sigma, Index before, Index after) {
  const double narrowest = narrowest_share * sigma;
  return std::exp(static_cast<double>(before * after) / (2 * narrowest * narrowest));
}

/// The same for a band of `width` lines at the picture's edge, over the line inside it: markers centred beyond the
/// edge light the band more the further out they lie, and most its innermost line over the next one, as
/// exp((2 (width + beyond) - 1) / (2 sigma^2)) for a marker `beyond` pixels out. The farthest that light the picture
/// bound it.
double brightest_ratio_at_edge(double sigma, Index width) {
  const double narrowest = narrowest_share * sigma;
  const double beyond = farthest_beyond_edge * narrowest;
  return std::exp((2 * (static_cast<double>(width) + beyond) - 1) / (2 * narrowest * narrowest));
}

/// The background that a band of lines is judged over: pixels below `dark` lie below the background between the
/// markers, where no marker's light reaches, and grey levels above `faint` count from it.
struct BandBackground {
  double faint, dark;
};

/// Marks the bands of columns that stand apart from the columns on either side, or beside them at an edge: brighter
/// (`hot`) than a picture of markers of width `sigma` can make them, or darker and below the background. A hot band is
/// judged against the nearest columns that are not `dead`, as a row of markers beside a dead column stands out from it.
template <class Picture>
std::vector<bool> defective_columns(const Picture& picture, double sigma, BandBackground background, bool hot,
                                    const std::vector<bool>& dead) {
  const Index rows = picture.rows(), cols = picture.cols();
  const auto is_dead = [&](Index c) { return !dead.empty() && dead[c]; };
  std::vector<bool> defective(cols, false);
  const auto most_failures = static_cast<Index>((1 - band_share) * static_cast<double>(rows));
  const auto fewest_beyond = static_cast<Index>(beyond_share * static_cast<double>(rows));
  // Whether column c stands out from columns `before` and `after`: brighter than both, or darker, nearly all along,
  // and along much of it further than markers can take it, above the brighter of them by more than markers can
  // make it, or below the background. Rows of markers that follow the columns make a column brighter than those beside
  // it nearly all along in a bright picture, through the tails of the markers between their cores, but never beyond
  // that bound; where a hot column crosses a bright marker, it may not go beyond it either.
  const auto stands_out = [&](Index c, Index before, Index after) {
    // Every line of a band at an edge is held to the bound of its innermost line, which markers beyond the edge
    // cannot pass, as they light the lines further out more.
    const bool at_edge = before < 0 || after >= cols;
    const double ratio =
        at_edge ? brightest_ratio_at_edge(sigma, after - before - 1) : brightest_ratio(sigma, c - before, after - c);
    Index failures = 0, beyond = 0;
    for (Index r = 0; r < rows && failures <= most_failures; ++r) {
      const double grey = picture(r, c);
      if (hot) {
        double beside = -std::numeric_limits<double>::infinity();
        if (before >= 0) beside = std::max(beside, picture(r, before));
        if (after < cols) beside = std::max(beside, picture(r, after));
        failures += grey <= beside;
        beyond += grey - background.faint > ratio * std::max(beside - background.faint, 0.0);
      } else {
        double beside = std::numeric_limits<double>::infinity();
        if (before >= 0) beside = std::min(beside, picture(r, before));
        if (after < cols) beside = std::min(beside, picture(r, after));
        failures += grey >= beside;
        beyond += grey < background.dark;
      }
    }
    return failures <= most_failures && beyond >= fewest_beyond;
  };
  // The widest band found to start at each column.
  std::vector<Index> widths(static_cast<std::size_t>(cols), 0);
  tbb::parallel_for(Index{0}, cols, [&](Index first) {
    for (Index width = 1; width <= widest_band && first + width <= cols; ++width) {
      Index before = first - 1, after = first + width;
      while (before >= 0 && is_dead(before)) --before;
      while (after < cols && is_dead(after)) ++after;
      if (before < 0 && after >= cols) continue;
      bool is_band = true;
      for (Index c = first; c < first + width && is_band; ++c) is_band = !is_dead(c) && stands_out(c, before, after);
      if (is_band) widths[first] = width;
    }
  });
  for (Index first = 0; first < cols; ++first)
    std::fill(defective.begin() + first, defective.begin() + first + widths[first], true);
  return defective;
}

/// At most `sample_size` of the pixels, taken in a fixed stride.
std::vector<double> sample_of(const Eigen::MatrixXd& picture) {
  const Index stride = std::max<Index>(1, picture.size() / sample_size);
  std::vector<double> sample;
  for (Index k = 0; k < picture.size(); k += stride) sample.push_back(picture.reshaped()[k]);
  return sample;
}

/// The greys of a sample of the pixels: the darkest and brightest thousandth, and the median,
/// which is the background between the markers.
struct GreyLevels {
  double low, median, high;
};
GreyLevels grey_levels_of(const Eigen::MatrixXd& picture) {
  std::vector<double> sample = sample_of(picture);
  const auto outliers = static_cast<std::size_t>(outlier_share * static_cast<double>(sample.size()));
  const double low = nth_smallest(sample, outliers), high = nth_smallest(sample, sample.size() - 1 - outliers);
  return {low, median(std::span<double>(sample)), high};
}

/// The grey below which `share` of a sample of the pixels lie.
double grey_quantile(const Eigen::MatrixXd& picture, double share) {
  std::vector<double> sample = sample_of(picture);
  return quantile(sample, share);
}

/// How far the faintest pixel of a block of `size` x `size` pixels around the centre of a marker of width `sigma`
/// stands above the brightest pixel around the block, in heights of the marker.
double marker_contrast(double sigma, Index size) {
  const auto height_at = [&](double dx, double dy) { return std::exp(-(dx * dx + dy * dy) / (2 * sigma * sigma)); };
  const double half = static_cast<double>(size - 1) / 2;
  // The block's corner, and the pixel beside the middle of its edge.
  return height_at(half, half) - height_at(half + 1, size % 2 == 0 ? 0.5 : 0);
}

/// Marks the blocks of 2 x 2 to `widest_band` x `widest_band` pixels that stand above every pixel around them by more
/// than `cluster_step` spans, and by twice as much as a marker of width `sigma` as high as the span does; or below them
/// by more than `dead_step` and below the background (`dark`), as the pits between markers lie above it. Single pixels
/// are left to the typical greys, as noise on a faint marker can make one stand out so far.
void mark_clusters(const Eigen::MatrixXd& picture, double span, double sigma, double dead_step, double dark,
                   PixelMask& defects) {
  const Index rows = picture.rows(), cols = picture.cols();
  std::array<double, widest_band + 1> steps{};
  for (Index size = 2; size <= widest_band; ++size) {
    const double contrast = marker_contrast(sigma, size);
    steps[size] = span * (std::isfinite(contrast) ? std::max(cluster_step, 2 * contrast) : cluster_step);
  }
  // The rows and sides of the blocks found in each column, marked in order afterwards.
  std::vector<std::vector<std::pair<Index, Index>>> found(static_cast<std::size_t>(std::max<Index>(cols, 0)));
  tbb::parallel_for(Index{1}, cols, [&](Index j) {
    for (const double sign : {1.0, -1.0}) {
      for (Index size = 2; size <= widest_band && j + size < cols; ++size) {
        const double step = sign > 0 ? steps[size] : dead_step;
        for (Index i = 1; i + size < rows; ++i) {
          // The faintest of the block is no brighter than its corner, and the pixel beyond that corner must lie a step
          // beyond; most pixels fail there.
          if (sign * picture(i - 1, j - 1) >= sign * picture(i, j) - step) continue;
          double faintest = std::numeric_limits<double>::infinity();
          for (Index n = j; n < j + size; ++n)
            for (Index m = i; m < i + size; ++m) faintest = std::min(faintest, sign * picture(m, n));
          bool stands_out = sign > 0 || faintest > -dark;
          for (Index n = j - 1; n <= j + size && stands_out; ++n)
            for (Index m = i - 1; m <= i + size && stands_out; ++m)
              if (n == j - 1 || n == j + size || m == i - 1 || m == i + size)
                stands_out = sign * picture(m, n) < faintest - step;
          if (stands_out) found[j].emplace_back(i, size);
        }
      }
    }
  });
  for (Index j = 1; j < cols; ++j)
    for (const auto& [i, size] : found[j]) defects.block(i, j, size, size).setConstant(true);
}

/// Marks the single pixels that stand above each of the eight around them by more than `spike_step` times the height
/// of the brighter markers of width `sigma`, told from the brightest thousandth of the picture with every pixel lowered
/// to its brightest neighbour: a marker's peak then keeps at least the share of its height that it gives a pixel beside
/// it, and hot pixels, however many, cannot raise it. A marker's peak stands above its neighbours by less than its
/// height, and noise on the faintest marker never goes so far.
void mark_spikes(const Eigen::MatrixXd& picture, double sigma, PixelMask& defects) {
  const Index rows = picture.rows(), cols = picture.cols();
  if (rows < 3 || cols < 3) return;
  Eigen::MatrixXd beside = Eigen::MatrixXd::Constant(rows, cols, -std::numeric_limits<double>::infinity());
  tbb::parallel_for(Index{0}, cols, [&](Index j) {
    for (Index i = 0; i < rows; ++i)
      for (Index n = std::max<Index>(j - 1, 0); n <= std::min(j + 1, cols - 1); ++n)
        for (Index m = std::max<Index>(i - 1, 0); m <= std::min(i + 1, rows - 1); ++m)
          if (m != i || n != j) beside(i, j) = std::max(beside(i, j), picture(m, n));
  });
  const GreyLevels lowered = grey_levels_of(picture.cwiseMin(beside));
  const double narrowest = narrowest_share * sigma, kept = std::exp(-1 / (2 * narrowest * narrowest));
  const double step = spike_step * (lowered.high - lowered.median) / kept;
  if (!(step > 0)) return;
  defects = defects || (picture - beside).array() > step;
}

/// The standard deviation of a camera's noise on the background between the markers, from the differences between
/// neighbours in a sample of the pixels.
double noise_of(const Eigen::MatrixXd& picture) {
  const Index rows = picture.rows(), pairs = rows * (picture.cols() - 1);
  if (pairs <= 0) return 0;
  const Index stride = std::max<Index>(1, pairs / sample_size);
  std::vector<std::pair<double, double>> sample;
  for (Index k = 0; k < pairs; k += stride) {
    const double first = picture(k % rows, k / rows), second = picture(k % rows, k / rows + 1);
    sample.emplace_back(first + second, std::abs(second - first));
  }
  // Wide or close markers light most pixels, and their slopes widen the differences. The darkest fifth of the pairs
  // lies on the background or in the tails of the markers, and the difference of two normal samples does not depend on
  // their sum, so choosing them by it keeps the spread of the differences.
  const auto fifth = sample.begin() + static_cast<std::ptrdiff_t>(sample.size() / 5);
  std::nth_element(sample.begin(), fifth, sample.end());
  std::vector<double> differences;
  for (auto pair = sample.begin(); pair != fifth; ++pair) differences.push_back(pair->second);
  if (differences.empty()) return 0;
  // What slopes are left there widen the differences still, so the lowest quarter of them gives the noise: a quarter
  // of the absolute differences of two normal samples lie below 0.4506 standard deviations of one.
  return nth_smallest(differences, differences.size() / 4) / 0.4506;
}

/// Marks the pieces, at least `shortest_streak` long, of bands of up to `widest_band` columns whose every pixel stands
/// above the columns on either side (`sign` 1), or below (-1) and below the background (`dark`), by more than `step`: a
/// column that a camera spoils along part of its length. Along a marker's centre, a column stands out from its sides
/// by a fifth of the marker's height; between two rows of markers that follow the columns, it lies below its sides,
/// but above the background.
template <class Picture, class Mark>
void mark_streaks(const Picture& picture, double sign, double step, double dark, Mark mark) {
  const Index rows = picture.rows(), cols = picture.cols();
  struct Streak {
    Index start, end, column;
  };
  std::vector<std::vector<Streak>> found(static_cast<std::size_t>(std::max<Index>(cols, 0)));
  tbb::parallel_for(Index{1}, cols - 1, [&](Index first) {
    // A band that starts at this column stands out from the column before it first; most columns never do so along a
    // streak's length.
    Index run = 0, longest = 0;
    for (Index r = 0; r < rows; ++r) {
      run = sign * picture(r, first) > sign * picture(r, first - 1) + step ? run + 1 : 0;
      longest = std::max(longest, run);
    }
    if (longest < shortest_streak) return;
    for (Index width = 1; width <= widest_band && first + width < cols; ++width) {
      const auto faintest_at = [&](Index r) {
        double faintest = std::numeric_limits<double>::infinity();
        for (Index c = first; c < first + width; ++c) faintest = std::min(faintest, sign * picture(r, c));
        return faintest;
      };
      Index start = 0;
      for (Index r = 0; r <= rows; ++r) {
        if (r < rows && (sign > 0 || faintest_at(r) > -dark) &&
            faintest_at(r) > std::max(sign * picture(r, first - 1), sign * picture(r, first + width)) + step)
          continue;
        if (r - start >= shortest_streak) {
          // Where the piece crosses a marker, its sides are bright too: it goes on as far as it keeps its greys.
          double faintest = std::numeric_limits<double>::infinity();
          for (Index k = start; k < r; ++k) faintest = std::min(faintest, faintest_at(k));
          Index end = r;
          while (start > 0 && faintest_at(start - 1) >= faintest) --start;
          while (end < rows && faintest_at(end) >= faintest) ++end;
          for (Index c = first; c < first + width; ++c) found[first].push_back({start, end, c});
        }
        start = r + 1;
      }
    }
  });
  for (const auto& streaks : found)
    for (const auto& [start, end, column] : streaks) mark(start, end, column);
}

/// The pixels of a patch, by its label from 1, with the bounds of each.
struct Patch {
  std::vector<Pixel> pixels;
  int top = std::numeric_limits<int>::max(), bottom = -1, left = std::numeric_limits<int>::max(), right = -1;
  int height() const { return bottom - top + 1; }
  int width() const { return right - left + 1; }
};
std::vector<Patch> patches_of(const PixelMask& mask) {
  const Eigen::MatrixXi labels = label_patches(mask);
  std::vector<Patch> patches(static_cast<std::size_t>(labels.size() > 0 ? labels.maxCoeff() : 0));
  for (Index j = 0; j < labels.cols(); ++j)
    for (Index i = 0; i < labels.rows(); ++i) {
      if (labels(i, j) == 0) continue;
      Patch& patch = patches[labels(i, j) - 1];
      const auto row = static_cast<int>(i), column = static_cast<int>(j);
      patch.pixels.push_back({row, column});
      patch.top = std::min(patch.top, row), patch.bottom = std::max(patch.bottom, row);
      patch.left = std::min(patch.left, column), patch.right = std::max(patch.right, column);
    }
  return patches;
}

/// Adds to `mask` the pixels beside it, along the rows, the columns and the diagonals, for which `joins` holds.
template <class Joins>
void grow(PixelMask& mask, Joins joins) {
  const PixelMask seed = mask;
  for (Index j = 0; j < mask.cols(); ++j)
    for (Index i = 0; i < mask.rows(); ++i) {
      if (!seed(i, j)) continue;
      for (Index n = std::max<Index>(j - 1, 0); n <= std::min(j + 1, mask.cols() - 1); ++n)
        for (Index m = std::max<Index>(i - 1, 0); m <= std::min(i + 1, mask.rows() - 1); ++m)
          if (!mask(m, n) && joins(m, n)) mask(m, n) = true;
    }
}

/// Adds to `mask` the pixels within `reach` of it along the rows and the columns, and the diagonals.
void grow_by(PixelMask& mask, Index reach) {
  for (Index step = 0; step < reach; ++step) grow(mask, [](Index, Index) { return true; });
}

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

/// How far, in sigmas, from the middle of a line its dimmed markers are gathered; the scratches that let some light
/// through are some 3 to 7 sigma wide.
constexpr double dim_line_reach = 2;
/// The share of the light that the faintest scratches let through, which a mean of nine pixels must tell from the
/// background.
constexpr double seen_through = 1.0 / 3;
/// A marker is dimmed where it stands above the background less than one of these shares of the median height of the
/// markers around it, each tried in turn; the markers' brightness spreads less. A band narrower than a marker's light
/// takes less than half of it from those it crosses off their middle, and is found at the higher share; one wide
/// enough to dim the markers beside it as well is found at the lower, where those beside it are judged of full height.
constexpr std::array<double, 2> dimmed_shares{0.5, 0.7};
/// Peaks lower than this share of the median height around are noise or the tails of markers, which lie along the
/// gaps of the lattice; a marker dimmed so far is not found either.
constexpr double faintest_share = 0.15;
/// How likely at most, over all the runs tried, a run of dimmed markers along a line is in a picture without a band,
/// were the dimmed ones scattered at random.
constexpr double dim_line_chance = 1e-6;
/// A piece of a line holds this many times the markers over which a scratch's run weighs enough as a rule, so that the
/// half of it that some piece holds whole weighs enough where a scratch dims but half its markers; bounded, so that
/// the search's cost grows with the pixels.
constexpr double piece_runs = 8;
/// The least share of the markers of its flanks, for its width, that a stretch holds: a scratch dims the lattice's
/// markers, while a line along a gap of the lattice holds only the faint peaks between them, a fifth or less.
constexpr double least_density = 0.5;
/// The share of the markers along a scratch that it dims, of those near its middle: some of those at its sides keep
/// more than half their light.
constexpr double band_dimmed = 0.75;
/// How far beside a line, in its reaches, the markers of full height on both sides of a scratch are looked for.
constexpr double flank_reach = 4;

/// A dimmed peak nearer a peak of full height than this share of the distance between nearest markers lies in a gap of
/// the lattice, where noise lines up along the rows: the gaps of a hexagonal lattice lie within 0.58 of it of a marker,
/// while the neighbours of a dimmed marker lie about 1 away.
constexpr double gap_share = 2.0 / 3;

/// A local maximum of the mean of 3 x 3 pixels: where, and how high above the background between the markers.
struct Peak {
  double x, y, height;
  bool dimmed;
};

/// The local maxima of the means of 3 x 3 pixels that stand above `background` by more than four standard deviations
/// of such a mean, each as high as a share of the median height of those within `reach` pixels along both axes; those
/// lower than `faintest_share` of it left out.
std::vector<Peak> peaks_of(const Eigen::MatrixXd& picture, const Eigen::MatrixXd& background, double noise, Index reach,
                           double edge_margin) {
  const Index rows = picture.rows(), cols = picture.cols();
  Eigen::MatrixXd mean = Eigen::MatrixXd::Zero(rows, cols);
  for (Index j = 1; j + 1 < cols; ++j)
    for (Index i = 1; i + 1 < rows; ++i) mean(i, j) = picture.block(i - 1, j - 1, 3, 3).sum() / 9;
  std::vector<Peak> peaks;
  for (Index j = 2; j + 2 < cols; ++j)
    for (Index i = 2; i + 2 < rows; ++i) {
      const double here = mean(i, j);
      if (here - background(i, j) <= 4 * noise / 3) continue;
      bool highest = true;
      // Of equal neighbours, the first in the order of the pixels is the peak.
      for (Index n = j - 1; n <= j + 1 && highest; ++n)
        for (Index m = i - 1; m <= i + 1 && highest; ++m)
          highest = mean(m, n) < here || (mean(m, n) == here && (n > j || (n == j && m >= i)));
      if (highest) peaks.push_back({static_cast<double>(j), static_cast<double>(i), here - background(i, j), false});
    }
  // The heights around each, within `reach` along both axes: the places within the circle about that square.
  PlaceGrid places(std::numbers::sqrt2 * static_cast<double>(reach));
  for (const Peak& peak : peaks) places.add({peak.x, peak.y});
  std::vector<double> around, typical(peaks.size());
  for (std::size_t q = 0; q < peaks.size(); ++q) {
    around.clear();
    places.within_reach({peaks[q].x, peaks[q].y}, [&](int k) {
      const Peak& other = peaks[static_cast<std::size_t>(k)];
      if (std::abs(other.x - peaks[q].x) <= static_cast<double>(reach) &&
          std::abs(other.y - peaks[q].y) <= static_cast<double>(reach))
        around.push_back(other.height);
    });
    typical[q] = median(std::span<double>(around));
  }
  for (std::size_t q = 0; q < peaks.size(); ++q) peaks[q].height /= typical[q];
  // Markers near the picture's edge lose light to it.
  std::erase_if(peaks, [&](const Peak& p) {
    return p.height < faintest_share || std::min(p.x, static_cast<double>(cols - 1) - p.x) < edge_margin ||
           std::min(p.y, static_cast<double>(rows - 1) - p.y) < edge_margin;
  });
  return peaks;
}

/// Of markers in their order along a line, the run whose weights sum most, each dimmed one weighing `dimmed_weight`
/// and each other `full_weight`: its first, one past its last, and its weight.
struct Run {
  std::size_t first = 0, end = 0;
  double weight = 0;
};

Run heaviest_run(const std::vector<std::pair<double, std::size_t>>& along, const std::vector<Peak>& peaks,
                 double dimmed_weight, double full_weight) {
  Run best;
  double weight = 0;
  std::size_t first = 0;
  for (std::size_t k = 0; k < along.size(); ++k) {
    if (weight <= 0) weight = 0, first = k;
    weight += peaks[along[k].second].dimmed ? dimmed_weight : full_weight;
    if (weight > best.weight) best = {first, k + 1, weight};
  }
  return best;
}

/// Whether markers of full height lie on both sides of a stretch of `in_stretch` markers, `beside` telling of each
/// marker whether it lies beside the stretch and on which side: as many as a quarter of those along it on each, and
/// most of those there; and whether the stretch holds, for its width, `least_density` of the markers beside it, which
/// lie `flank_widths` times as wide. A scratch dims the markers between others of full height; the markers at the end
/// of a lattice have none beyond them.
template <class Beside>
bool is_flanked(const std::vector<Peak>& peaks, Beside beside, int in_stretch, double flank_widths) {
  std::array<int, 2> near{0, 0}, full{0, 0};
  for (const Peak& p : peaks) {
    const std::optional<bool> side = beside(p);
    if (!side) continue;
    ++near[*side];
    full[*side] += !p.dimmed;
  }
  return 4 * std::min(full[0], full[1]) >= in_stretch && 2 * full[0] > near[0] && 2 * full[1] > near[1] &&
         static_cast<double>(in_stretch) * flank_widths >= least_density * static_cast<double>(near[0] + near[1]);
}

/// The peaks by the squares of the picture that they lie in, so that those near a line are found without the others.
class PeakGrid {
 public:
  PeakGrid(const std::vector<Peak>& peaks, Index rows, Index cols, double side)
      : side_(side),
        columns_(std::max<Index>(1, static_cast<Index>(std::ceil(static_cast<double>(cols) / side)))),
        rows_(std::max<Index>(1, static_cast<Index>(std::ceil(static_cast<double>(rows) / side)))),
        starts_(static_cast<std::size_t>(columns_ * rows_) + 1, 0),
        peaks_(peaks.size()) {
    for (const Peak& p : peaks) ++starts_[cell_of(p) + 1];
    for (std::size_t c = 0; c + 1 < starts_.size(); ++c) starts_[c + 1] += starts_[c];
    std::vector<std::size_t> next(starts_.begin(), starts_.end() - 1);
    for (std::size_t k = 0; k < peaks.size(); ++k) peaks_[next[cell_of(peaks[k])]++] = k;
  }

  /// Calls `visit` with the number of each peak in a square that the band of points (x, y) with
  /// |-x sine + y cosine - offset| <= `reach` and `from` <= x cosine + y sine <= `to` crosses: those in the band and
  /// some beside it, in no set order.
  template <class Visit>
  void near_line(double cosine, double sine, double offset, double reach, double from, double to, Visit visit) const {
    // Along the squares of the axis that the line is steeper to, the band's bounds on the other axis, within the
    // squares of the band's bounds on the first. A pixel wider on each side, as the band's bounds are rounded.
    const bool by_columns = std::abs(cosine) >= std::abs(sine);
    const Index lines = by_columns ? columns_ : rows_, across = by_columns ? rows_ : columns_;
    const double slope = by_columns ? sine / cosine : cosine / sine, at = by_columns ? cosine : -sine;
    const double low = (offset - reach - 1) / at, high = (offset + reach + 1) / at;
    double lowest = std::numeric_limits<double>::infinity(), highest = -lowest;
    for (const double t : {from - 1, to + 1})
      for (const double off : {offset - reach - 1, offset + reach + 1}) {
        const double on_lines = by_columns ? t * cosine - off * sine : t * sine + off * cosine;
        lowest = std::min(lowest, on_lines), highest = std::max(highest, on_lines);
      }
    const Index first_line = std::max<Index>(0, static_cast<Index>(std::floor(lowest / side_)));
    const Index last_line = std::min<Index>(lines - 1, static_cast<Index>(std::floor(highest / side_)));
    for (Index line = first_line; line <= last_line; ++line) {
      const double start = static_cast<double>(line) * side_, end = start + side_;
      const double from = std::min({low + start * slope, low + end * slope, high + start * slope, high + end * slope});
      const double to = std::max({low + start * slope, low + end * slope, high + start * slope, high + end * slope});
      const Index first = std::max<Index>(0, static_cast<Index>(std::floor(from / side_)));
      const Index last = std::min<Index>(across - 1, static_cast<Index>(std::floor(to / side_)));
      for (Index other = first; other <= last; ++other) {
        const auto cell = static_cast<std::size_t>(by_columns ? line * rows_ + other : other * rows_ + line);
        for (std::size_t i = starts_[cell]; i < starts_[cell + 1]; ++i) visit(peaks_[i]);
      }
    }
  }

 private:
  std::size_t cell_of(const Peak& p) const {
    const Index column = std::clamp<Index>(static_cast<Index>(p.x / side_), 0, columns_ - 1);
    const Index row = std::clamp<Index>(static_cast<Index>(p.y / side_), 0, rows_ - 1);
    return static_cast<std::size_t>(column * rows_ + row);
  }

  double side_;
  Index columns_, rows_;
  std::vector<std::size_t> starts_, peaks_;
};

/// A window of a piece of a line, in its direction, across it from the far corner and along it, and the stretch of
/// its markers that the dimmed ones tell most strongly from the picture's share of them: the log of the ratio of their
/// likelihoods, greatest over stretches; whether markers of full height lie on both sides of it; its ends along the
/// line.
struct Stretch {
  double cosine = 1, sine = 0, middle = 0, start = 0, end = 0, weight = 0, from = 0, to = 0;
  bool flanked = false;
  std::vector<std::size_t> markers;
};

/// The search for lines of dimmed markers over one picture's peaks, in pieces of a bounded length, half overlapping.
class DimLineSearch {
 public:
  DimLineSearch(std::vector<Peak> peaks, Index rows, Index cols, double sigma)
      : peaks_(std::move(peaks)),
        rows_(rows),
        cols_(cols),
        longest_(std::hypot(static_cast<double>(rows), static_cast<double>(cols))),
        reach_(dim_line_reach * sigma),
        grid_(peaks_, rows, cols, 4 * reach_) {
    set_scale();
  }

  /// The windows whose stretches weigh enough, in the order of their directions, then along and across. A window's
  /// weight only falls as markers are counted no more, so that none but these can weigh enough later.
  std::vector<Stretch> windows_weighing_enough() const {
    std::vector<std::size_t> dimmed_peaks;
    for (std::size_t k = 0; k < peaks_.size(); ++k)
      if (peaks_[k].dimmed) dimmed_peaks.push_back(k);
    std::vector<std::vector<Stretch>> by_direction(static_cast<std::size_t>(directions_));
    tbb::parallel_for(Index{0}, directions_, [&](Index d) {
      const double angle = std::numbers::pi * static_cast<double>(d) / static_cast<double>(directions_);
      by_direction[static_cast<std::size_t>(d)] = windows_along(std::cos(angle), std::sin(angle), dimmed_peaks);
    });
    std::vector<Stretch> found;
    for (auto& stretches : by_direction)
      for (Stretch& stretch : stretches) found.push_back(std::move(stretch));
    return found;
  }

  /// Marks the pixels of `stretch` in `lines`: within its reach of its middle, and of its ends along it.
  void paint(const Stretch& stretch, PixelMask& lines) const {
    // The stretch's pixels lie within the bounds of its corners.
    Eigen::AlignedBox2d bounds;
    for (const double t : {stretch.from - reach_, stretch.to + reach_})
      for (const double off : {stretch.middle - reach_ - longest_, stretch.middle + reach_ - longest_})
        bounds.extend(
            Eigen::Vector2d(t * stretch.cosine - off * stretch.sine, t * stretch.sine + off * stretch.cosine));
    const auto first_column = std::max<Index>(0, static_cast<Index>(std::floor(bounds.min().x())) - 1);
    const auto last_column = std::min<Index>(cols_ - 1, static_cast<Index>(std::ceil(bounds.max().x())) + 1);
    const auto first_row = std::max<Index>(0, static_cast<Index>(std::floor(bounds.min().y())) - 1);
    const auto last_row = std::min<Index>(rows_ - 1, static_cast<Index>(std::ceil(bounds.max().y())) + 1);
    for (Index j = first_column; j <= last_column; ++j)
      for (Index i = first_row; i <= last_row; ++i) {
        const double x = static_cast<double>(j), y = static_cast<double>(i);
        const double t = x * stretch.cosine + y * stretch.sine;
        const double off = -x * stretch.sine + y * stretch.cosine + longest_;
        if (t >= stretch.from - reach_ && t <= stretch.to + reach_ && std::abs(off - stretch.middle) <= reach_)
          lines(i, j) = true;
      }
  }

  /// Counts the markers of `taken` for no other line, weighs again the windows of `found` that they change (a marker
  /// changes the weight of the windows that hold it, and whether those beside it are flanked), and drops those that no
  /// longer weigh enough.
  void count_no_more(std::vector<std::size_t> taken, std::vector<Stretch>& found) {
    for (const std::size_t k : taken) peaks_[k].dimmed = false;
    tbb::parallel_for(std::size_t{0}, found.size(), [&](std::size_t s) {
      Stretch& other = found[s];
      if (std::ranges::any_of(taken, [&](std::size_t k) {
            const double across = -peaks_[k].x * other.sine + peaks_[k].y * other.cosine + longest_;
            const double t = peaks_[k].x * other.cosine + peaks_[k].y * other.sine;
            return std::abs(across - other.middle) <= flank_reach * reach_ + 1 && t >= other.start && t < other.end;
          }))
        weigh(other);
    });
    std::erase_if(found, [&](const Stretch& other) { return other.weight < enough_; });
  }

 private:
  /// Each marker along a line weighs for a band that dims `band_dimmed` of its markers against none, by the log of the
  /// ratio of its likelihoods; a stretch weighs enough where chance leaves so much below `dim_line_chance` over all the
  /// runs tried: one from each marker of each of the two pieces that hold it, in directions that a band's reach keeps
  /// within it at a piece's far end (the windows a pixel apart across hold the same runs). A piece holds `piece_runs`
  /// times the markers over which a scratch's run weighs enough, at the weight that it gains for each as a rule; the
  /// piece's length and the count of tries set each other in turn, and a few rounds settle both.
  void set_scale() {
    const auto dimmed =
        static_cast<double>(std::count_if(peaks_.begin(), peaks_.end(), [](const Peak& p) { return p.dimmed; }));
    const double share = dimmed / static_cast<double>(peaks_.size());
    dimmed_weight_ = std::log(band_dimmed / share), full_weight_ = std::log((1 - band_dimmed) / (1 - share));
    const double gained = band_dimmed * dimmed_weight_ + (1 - band_dimmed) * full_weight_;
    const double per_pixel = static_cast<double>(peaks_.size()) / static_cast<double>(rows_ * cols_) * 2 * reach_;
    length_ = longest_;
    for (int round = 0; round < 4; ++round) {
      directions_ = static_cast<Index>(std::ceil(std::numbers::pi * length_ / reach_));
      const double tries = static_cast<double>(directions_) * 2 * static_cast<double>(peaks_.size());
      enough_ = std::log(tries / dim_line_chance);
      shortest_ = std::ceil(enough_ / dimmed_weight_);
      length_ = std::clamp(piece_runs * enough_ / gained / per_pixel, 4 * reach_, longest_);
    }
    // The pieces along a direction start every half length over the span of the picture along it, from -`longest`.
    half_ = length_ / 2;
    pieces_ = static_cast<Index>(std::ceil(std::max(2 * longest_ - length_, 0.0) / half_)) + 1;
    bins_ = static_cast<Index>(2 * longest_) + 2;
    width_ = static_cast<Index>(std::ceil(2 * reach_));
  }

  /// The windows of one direction that weigh enough: those of each piece that hold at least `shortest_` dimmed
  /// markers across their width, weighed.
  std::vector<Stretch> windows_along(double cosine, double sine, const std::vector<std::size_t>& dimmed_peaks) const {
    // The dimmed markers across each piece; each lies in the piece that starts in the half length before it, and in
    // the one before that.
    std::vector<int> count(static_cast<std::size_t>(pieces_ * bins_), 0);
    for (const std::size_t k : dimmed_peaks) {
      const Peak& p = peaks_[k];
      const auto bin = static_cast<Index>(-p.x * sine + p.y * cosine + longest_);
      const auto at = std::min(static_cast<Index>((p.x * cosine + p.y * sine + longest_) / half_), pieces_);
      for (Index piece = std::max<Index>(at - 1, 0); piece <= std::min(at, pieces_ - 1); ++piece)
        ++count[static_cast<std::size_t>(piece * bins_ + bin)];
    }
    std::vector<Stretch> found;
    for (Index piece = 0; piece < pieces_; ++piece) {
      const int* across = &count[static_cast<std::size_t>(piece * bins_)];
      int in_window = 0;
      for (Index b = 0; b < bins_; ++b) {
        in_window += across[b];
        if (b >= width_) in_window -= across[b - width_];
        if (in_window < shortest_) continue;
        Stretch stretch;
        stretch.cosine = cosine, stretch.sine = sine;
        stretch.middle = static_cast<double>(b) + 1 - static_cast<double>(width_) / 2;
        stretch.start = static_cast<double>(piece) * half_ - longest_, stretch.end = stretch.start + length_;
        // The last piece reaches to the far end.
        if (piece + 1 == pieces_) stretch.end = std::max(stretch.end, longest_ + 1);
        weigh(stretch);
        if (stretch.weight >= enough_) found.push_back(std::move(stretch));
      }
    }
    return found;
  }

  /// Sets the heaviest run of `stretch`'s window, and where it weighs enough its ends, its markers and whether it is
  /// flanked.
  void weigh(Stretch& stretch) const {
    const double cosine = stretch.cosine, sine = stretch.sine, middle = stretch.middle;
    const auto across_of = [&](const Peak& p) { return -p.x * sine + p.y * cosine + longest_; };
    // The markers within the window, in their order along it.
    std::vector<std::pair<double, std::size_t>> along;
    grid_.near_line(cosine, sine, middle - longest_, reach_, stretch.start, stretch.end, [&](std::size_t k) {
      const double t = peaks_[k].x * cosine + peaks_[k].y * sine;
      if (std::abs(across_of(peaks_[k]) - middle) <= reach_ && t >= stretch.start && t < stretch.end)
        along.emplace_back(t, k);
    });
    std::sort(along.begin(), along.end());
    const Run run = heaviest_run(along, peaks_, dimmed_weight_, full_weight_);
    stretch.weight = run.weight, stretch.flanked = false, stretch.markers.clear();
    if (run.weight < enough_) return;
    const double from = along[run.first].first, to = along[run.end - 1].first;
    const auto beside = [&](const Peak& p) -> std::optional<bool> {
      const double off = across_of(p) - middle, t = p.x * cosine + p.y * sine;
      if (t < from || t > to || std::abs(off) <= reach_ || std::abs(off) > flank_reach * reach_) return std::nullopt;
      return off > 0;
    };
    std::vector<Peak> near;
    grid_.near_line(cosine, sine, middle - longest_, flank_reach * reach_, from, to,
                    [&](std::size_t k) { near.push_back(peaks_[k]); });
    stretch.flanked = is_flanked(near, beside, static_cast<int>(run.end - run.first), flank_reach - 1);
    stretch.from = from, stretch.to = to;
    for (std::size_t r = run.first; r < run.end; ++r) stretch.markers.push_back(along[r].second);
  }

  std::vector<Peak> peaks_;
  Index rows_, cols_;
  double longest_, reach_;
  PeakGrid grid_;
  double dimmed_weight_ = 0, full_weight_ = 0, length_ = 0, enough_ = 0, shortest_ = 0, half_ = 0;
  Index directions_ = 0, pieces_ = 0, bins_ = 0, width_ = 0;
};

/// The strongest of the flanked stretches, the first of them where several are as strong; none if none is flanked.
const Stretch* strongest_flanked(const std::vector<Stretch>& found) {
  const Stretch* strongest = nullptr;
  for (const Stretch& stretch : found)
    if (stretch.flanked && (!strongest || stretch.weight > strongest->weight)) strongest = &stretch;
  return strongest;
}

/// The lines along which the markers are dimmed, more of them than chance gives and with markers of full height on
/// both sides: a scratch that lets part of the light through, which in dim light leaves the pixels
/// between the markers too few counts below the background to tell. Each line is searched in pieces of a bounded
/// length, half overlapping, and a long one found as its chain of pieces: the pixels of each within `dim_line_reach`
/// sigmas of its middle, from its first dimmed marker to its last. `peaks` tell which markers are dimmed.
PixelMask lines_of_dimmed(std::vector<Peak> peaks, Index rows, Index cols, double sigma) {
  PixelMask lines = PixelMask::Constant(rows, cols, false);
  const auto dimmed = std::count_if(peaks.begin(), peaks.end(), [](const Peak& p) { return p.dimmed; });
  // Where most markers around are dimmed, there is no height to judge them against.
  if (dimmed < 2 || 2 * dimmed >= std::ssize(peaks)) return lines;
  DimLineSearch search(std::move(peaks), rows, cols, sigma);
  std::vector<Stretch> found = search.windows_weighing_enough();
  // The strongest first, and its markers no more counted for another.
  while (const Stretch* strongest = strongest_flanked(found)) {
    search.paint(*strongest, lines);
    search.count_no_more(strongest->markers, found);
  }
  return lines;
}

/// Of `peaks`, those that may be markers: a dimmed one nearer a peak of full height than `gap_share` of the distance
/// at which those of full height lie from their nearest, as a rule, lies in a gap of the lattice, and is noise.
std::vector<Peak> markers_of(const std::vector<Peak>& peaks, double reach) {
  PlaceGrid full(reach);
  std::vector<std::size_t> numbers;
  for (std::size_t k = 0; k < peaks.size(); ++k)
    if (!peaks[k].dimmed) full.add({peaks[k].x, peaks[k].y}), numbers.push_back(k);
  const auto nearest = [&](const Peak& p, std::size_t self) {
    double distance = std::numeric_limits<double>::infinity();
    full.within_reach({p.x, p.y}, [&](int f) {
      const Peak& other = peaks[numbers[static_cast<std::size_t>(f)]];
      if (numbers[static_cast<std::size_t>(f)] != self)
        distance = std::min(distance, std::hypot(other.x - p.x, other.y - p.y));
    });
    return distance;
  };
  std::vector<double> apart;
  for (const std::size_t k : numbers)
    if (const double distance = nearest(peaks[k], k); std::isfinite(distance)) apart.push_back(distance);
  if (apart.empty()) return peaks;
  const double spacing = median(std::span<double>(apart));
  std::vector<Peak> markers;
  for (std::size_t k = 0; k < peaks.size(); ++k)
    if (!peaks[k].dimmed || nearest(peaks[k], k) >= gap_share * spacing) markers.push_back(peaks[k]);
  return markers;
}

/// The lines of dimmed markers (`lines_of_dimmed`) at each share of the height around that dims a marker.
PixelMask dim_lines(const Eigen::MatrixXd& picture, const Eigen::MatrixXd& background, double noise, double sigma) {
  std::vector<Peak> peaks =
      peaks_of(picture, background, noise, static_cast<Index>(std::ceil(dark_tile * sigma)), 5 * sigma);
  PixelMask lines = PixelMask::Constant(picture.rows(), picture.cols(), false);
  for (const double share : dimmed_shares) {
    for (Peak& peak : peaks) peak.dimmed = peak.height < share;
    lines = lines || lines_of_dimmed(markers_of(peaks, dark_tile * sigma), picture.rows(), picture.cols(), sigma);
  }
  return lines;
}

/// The pixels within `reach` of `mask` along the rows and the columns, both at once: the squares of side 2 `reach` + 1
/// about its pixels. Empty if `mask` is.
PixelMask within_square(const PixelMask& mask, Index reach) {
  if (mask.size() == 0 || !mask.any()) return mask;
  const auto along = [reach](const PixelMask& from) {
    PixelMask to = PixelMask::Constant(from.rows(), from.cols(), false);
    for (Index j = 0; j < from.cols(); ++j) {
      // Forwards from each pixel set, and backwards.
      Index last = -reach - 1;
      for (Index i = 0; i < from.rows(); ++i) {
        if (from(i, j)) last = i;
        to(i, j) = i - last <= reach;
      }
      last = from.rows() + reach;
      for (Index i = from.rows() - 1; i >= 0; --i) {
        if (from(i, j)) last = i;
        to(i, j) = to(i, j) || last - i <= reach;
      }
    }
    return to;
  };
  return along(along(mask).transpose().eval()).transpose();
}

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

/// How far, in pixels, the two pixels lie on either side of one against which its sharpness is judged: the tracks
/// that a camera records and the thin strokes of text burnt into a picture, up to `widest_band` pixels wide with their
/// soft edges, lie between them.
constexpr std::array<Index, 2> sharp_reaches{2, 3};
/// How far beyond the noise, in its standard deviations, a sharp pixel and the pixels beside it must lie.
constexpr double sharp_noise = 6;

/// The pixels that stand further above the picture's darkest grey than light through the optics can, over the brighter
/// of the two pixels `d` away on either side along the rows or the columns, for a `d` of `sharp_reaches`: light blurred
/// at least as wide as a marker, the narrowest of width `narrowest_share` sigma, stands at most `brightest_ratio` as
/// far above any grey below its background as the brighter of those two does, and `sharp_noise` standard deviations
/// of the picture's noise lower at it and higher beside it keep the bound. Tracks that the camera records, and the
/// strokes of text, are sharper; a hot pixel alone is too, and is left to `mark_spikes`.
PixelMask sharp_pixels(const Eigen::MatrixXd& picture, double sigma) {
  const Index rows = picture.rows(), cols = picture.cols();
  PixelMask sharp = PixelMask::Constant(rows, cols, false);
  if (!(sigma > 0)) return sharp;
  const double darkest = picture.minCoeff(), margin = sharp_noise * noise_of(picture);
  for (const Index d : sharp_reaches) {
    const double ratio = brightest_ratio(sigma, d, d);
    const auto stands_out = [&](double own, double before, double after) {
      return own - margin - darkest > ratio * (std::max(before, after) + margin - darkest);
    };
    tbb::parallel_for(Index{0}, cols, [&](Index j) {
      for (Index i = 0; i < rows; ++i) {
        const double own = picture(i, j);
        if ((j >= d && j + d < cols && stands_out(own, picture(i, j - d), picture(i, j + d))) ||
            (i >= d && i + d < rows && stands_out(own, picture(i - d, j), picture(i + d, j))))
          sharp(i, j) = true;
      }
    });
  }
  return sharp;
}

/// A pixel stands far above the markers where it lies above the background further than this many times their median
/// peak does: the brightest markers of a sound picture, as uneven as print and light make them, stand less than twice
/// as high as the median.
constexpr double far_above_markers = 4;
/// A piece of light far above the markers that holds this many pixels at the picture's brightest grey is drawn at that
/// grey, as marks are; the brightest pixel alone is any picture's.
constexpr int least_marked_top = 2;

/// The local maxima of `values` above `level`, `border` pixels or more inside its edge, column by column. Of equal
/// neighbours the first in the order of the pixels is the peak, so that a flat top counts once.
std::vector<Pixel> local_maxima(const Eigen::MatrixXd& values, double level, Index border) {
  const Index rows = values.rows(), cols = values.cols();
  std::vector<std::vector<Pixel>> by_column(static_cast<std::size_t>(std::max<Index>(cols, 0)));
  tbb::parallel_for(border, cols - border, [&](Index j) {
    for (Index i = border; i + border < rows; ++i) {
      const double own = values(i, j);
      if (!(own > level)) continue;
      bool highest = true;
      for (Index n = j - 1; n <= j + 1 && highest; ++n)
        for (Index m = i - 1; m <= i + 1 && highest; ++m)
          highest = values(m, n) < own || (values(m, n) == own && (n > j || (n == j && m >= i)));
      if (highest) by_column[j].push_back({static_cast<int>(i), static_cast<int>(j)});
    }
  });
  std::vector<Pixel> found;
  for (const auto& column : by_column) found.insert(found.end(), column.begin(), column.end());
  return found;
}

/// How far above the background (the median grey) the median peak of the markers lies: of the local maxima of the
/// picture that stand above it by more than `sharp_noise` standard deviations of its noise, nearly all the markers'
/// peaks, where marks and tracks hold fewer than half. Of equal neighbours the first in the order of the pixels is the
/// peak, so that a flat top counts about once, and where the camera clips the markers, their peaks lie at its top grey.
/// 0 if none is.
double median_marker_peak(const Eigen::MatrixXd& picture) {
  const double background = grey_quantile(picture, 0.5);
  std::vector<double> heights;
  for (const auto [i, j] : local_maxima(picture, background + sharp_noise * noise_of(picture), 1))
    heights.push_back(picture(i, j) - background);
  return heights.empty() ? 0 : median(std::move(heights));
}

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
SharpLight sharp_light(const Eigen::MatrixXd& picture, double sigma) {
  if (picture.size() == 0) return {};
  const Index rows = picture.rows(), cols = picture.cols();
  const double top = picture.maxCoeff();
  // Without peaks that stand clear of the noise, nothing tells how high the markers stand.
  const double peak = median_marker_peak(picture);
  const double far = grey_quantile(picture, 0.5) + far_above_markers * peak;
  if (!(peak > 0) || !(top > far)) return {};
  const PixelMask above = picture.array() > far;
  const PixelMask sharp = sharp_pixels(picture, sigma);
  PixelMask joined = above;
  grow_by(joined, 1);
  const std::vector<Patch> pieces = patches_of(joined);
  const Eigen::MatrixXi labels = label_patches(joined);
  PixelMask marks = PixelMask::Constant(rows, cols, false), tracks = marks;
  for (std::size_t label = 1; label <= pieces.size(); ++label) {
    const Patch& piece = pieces[label - 1];
    int sharp_count = 0, top_count = 0;
    Eigen::Vector2d sum = Eigen::Vector2d::Zero();
    Eigen::Matrix2d squares = Eigen::Matrix2d::Zero();
    double count = 0;
    for (const auto [i, j] : piece.pixels) {
      if (!above(i, j)) continue;
      sharp_count += sharp(i, j);
      top_count += picture(i, j) == top;
      const Eigen::Vector2d at(i, j);
      sum += at, squares += at * at.transpose(), ++count;
    }
    // A line as wide as `widest_band` at most, at any slant: its pixels spread across it as widely as a line of that
    // many pixels' width does, w^2 / 12, at most.
    const Eigen::Matrix2d spread = squares / count - (sum / count) * (sum / count).transpose();
    const double across =
        Eigen::SelfAdjointEigenSolver<Eigen::Matrix2d>(spread, Eigen::EigenvaluesOnly).eigenvalues()(0);
    const bool line = across <= widest_band * widest_band / 12.0;
    PixelMask* kind = !line && top_count >= least_marked_top ? &marks
                      : sharp_count >= shortest_streak       ? &tracks
                                                             : nullptr;
    if (kind)
      for (const auto [i, j] : piece.pixels) (*kind)(i, j) = above(i, j);
  }
  if (!marks.any() && !tracks.any()) return {};
  if (marks.any()) {
    // The glyphs of one label lie near each other, and those too thin to reach its grey are of it too.
    const PixelMask near = within_square(marks, static_cast<Index>(std::ceil(marks_apart * longest_marker(sigma))));
    std::vector<bool> of_mark(pieces.size() + 1, false);
    for (Index k = 0; k < labels.size(); ++k)
      if (tracks.reshaped()[k] && near.reshaped()[k]) of_mark[labels.reshaped()[k]] = true;
    for (Index k = 0; k < labels.size(); ++k)
      if (tracks.reshaped()[k] && of_mark[labels.reshaped()[k]]) {
        marks.reshaped()[k] = true;
        tracks.reshaped()[k] = false;
      }
    grow_by(marks, 1);
    tracks = tracks && !marks;
  }
  SharpLight light{std::move(marks), std::move(tracks)};
  if (!light.marks.any()) light.marks = PixelMask();
  if (!light.tracks.any()) light.tracks = PixelMask();
  return light;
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
      const double below = std::min(
          darkest + dark_band_depth * (background(i, j) - darkest),
          std::min(background(i, j), overall) - dark_band_noise * noise / std::sqrt(static_cast<double>(count)));
      // In dim light the background lies too few counts above the darkest grey for a mean of nine to lie so far below
      // it, and sound pixels read the darkest grey too; but where fewer than a fiftieth of them do, nine side by side
      // that all read it are no noise.
      unlit(i, j) = at_darkest == count && background(i, j) > darkest;
      cores(i, j) = mean < below;
    }
  // The pixels at the darkest grey beside those nine, at the edges of the band.
  grow(unlit, [&](Index i, Index j) { return picture(i, j) == darkest; });
  cores = cores || unlit;
  // Where a scratch that lets a third of the light through lies too few standard deviations of a mean of nine below
  // the background, the markers that it dims tell it.
  const bool dim = (1 - seen_through) * (overall - darkest) < dark_band_noise * noise / 3;
  const PixelMask lines = dim ? dim_lines(picture, background, noise, sigma) : PixelMask();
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

bool lies_within(const PixelMask& mask, const Eigen::Vector2d& position, double distance) {
  if (mask.size() == 0) return false;
  const auto reach = static_cast<Index>(std::ceil(distance));
  const auto column = static_cast<Index>(std::lround(position.x())),
             row = static_cast<Index>(std::lround(position.y()));
  for (Index j = std::max<Index>(column - reach, 0); j <= std::min(column + reach, mask.cols() - 1); ++j)
    for (Index i = std::max<Index>(row - reach, 0); i <= std::min(row + reach, mask.rows() - 1); ++i)
      if (mask(i, j) && (Eigen::Vector2d(j, i) - position).norm() < distance) return true;
  return false;
}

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

PixelMask defective_pixels(const Eigen::MatrixXd& picture, double sigma) {
  if (picture.size() == 0) return {};
  PixelMask defects = PixelMask::Constant(picture.rows(), picture.cols(), false);
  // Markers are judged above the darkest pixel, which lies below the background between them unless they cover it all.
  // A dead line lies below the darkest fiftieth along much of its length, which a dead band of up to three lines
  // cannot raise, and no valley between markers does: they lie above the background. A dead piece, shorter, must lie
  // below it by further than noise takes a pixel.
  const double noise = noise_of(picture), darkest_share = grey_quantile(picture, dark_share);
  const BandBackground background{picture.minCoeff(), darkest_share};
  const double dead_below = darkest_share - dead_line_noise * noise;
  const std::vector<bool> dead_columns = defective_columns(picture, sigma, background, false, {}),
                          dead_rows = defective_columns(picture.transpose(), sigma, background, false, {});
  const std::vector<bool> hot_columns = defective_columns(picture, sigma, background, true, dead_columns),
                          hot_rows = defective_columns(picture.transpose(), sigma, background, true, dead_rows);
  for (Index j = 0; j < picture.cols(); ++j)
    if (dead_columns[j] || hot_columns[j]) defects.col(j).setConstant(true);
  for (Index i = 0; i < picture.rows(); ++i)
    if (dead_rows[i] || hot_rows[i]) defects.row(i).setConstant(true);
  // Far brighter than all around them, hot pieces of lines raise the brightest thousandth to their own level. Below
  // the background, a dead one need lie only beyond the noise, and a tenth of the markers' height.
  const GreyLevels seen = grey_levels_of(picture);
  const double hot_step = cluster_step * (seen.high - seen.median);
  const double dead_step = std::max(dead_streak_noise * noise, 0.1 * (seen.high - seen.median));
  const auto mark_column = [&](Index start, Index end, Index c) {
    defects.col(c).segment(start, end - start).setConstant(true);
  };
  const auto mark_row = [&](Index start, Index end, Index r) {
    defects.row(r).segment(start, end - start).setConstant(true);
  };
  mark_streaks(picture, 1, hot_step, dead_below, mark_column);
  mark_streaks(picture, -1, dead_step, dead_below, mark_column);
  mark_streaks(picture.transpose(), 1, hot_step, dead_below, mark_row);
  mark_streaks(picture.transpose(), -1, dead_step, dead_below, mark_row);
  mark_spikes(picture, sigma, defects);
  // A hot column, or hot pixels by the hundred, hold more pixels than the outliers that the typical greys leave out,
  // and would hide the others.
  const bool has_lines = defects.any();
  const Eigen::MatrixXd repaired = has_lines ? without_defects(picture, defects) : Eigen::MatrixXd();
  const Eigen::MatrixXd& without_lines = has_lines ? repaired : picture;
  const GreyRange grey = typical_greys(without_lines);
  // Nothing that a camera sees lies far below the background between the markers, as a dead pixel does: below the
  // darkest thousandth by as far again as that lies below the background. Noise alone reaches it at six standard
  // deviations.
  const GreyLevels levels = grey_levels_of(without_lines);
  const double darkest = std::max(grey.darkest, levels.low - (levels.median - levels.low));
  defects = defects || without_lines.array() < darkest || without_lines.array() > grey.brightest;
  mark_clusters(without_lines, levels.high - levels.median, sigma, dead_step, dead_below, defects);
  if (!defects.any()) return {};
  return defects;
}

double defective_information(const PixelMask& defects, const Eigen::Vector2d& position, double sigma) {
  if (defects.size() == 0) return 0;
  const auto column = static_cast<int>(std::lround(position.x())), row = static_cast<int>(std::lround(position.y()));
  const int radius = window_radius(sigma);
  Eigen::Array2d all = Eigen::Array2d::Zero(), lost = Eigen::Array2d::Zero();
  for (int j = column - radius; j <= column + radius; ++j)
    for (int i = row - radius; i <= row + radius; ++i) {
      const Eigen::Array2d offset = (Eigen::Vector2d(j, i) - position).array();
      const Eigen::Array2d slopes = (std::exp(-offset.square().sum() / (2 * sigma * sigma)) * offset).square();
      all += slopes;
      if (i >= 0 && j >= 0 && i < defects.rows() && j < defects.cols() && defects(i, j)) lost += slopes;
    }
  return (lost / all).maxCoeff();
}

PixelMask either(const PixelMask& some, const PixelMask& others) {
  if (some.size() == 0) return others;
  if (others.size() == 0) return some;
  return some || others;
}

Eigen::MatrixXd without_defects(const Eigen::MatrixXd& picture, const PixelMask& defects) {
  if (defects.size() == 0) return picture;
  Eigen::MatrixXd repaired = picture;
  PixelMask unsound = defects;
  std::vector<std::pair<Index, Index>> left;
  for (Index j = 0; j < picture.cols(); ++j)
    for (Index i = 0; i < picture.rows(); ++i)
      if (unsound(i, j)) left.emplace_back(i, j);

  // Each round fills the pixels beside a sound one, from the pixels that were sound before it, until none is left.
  std::vector<std::pair<std::size_t, double>> filled;
  while (!left.empty()) {
    filled.clear();
    for (std::size_t k = 0; k < left.size(); ++k) {
      const auto [i, j] = left[k];
      std::array<double, 8> neighbours{};
      std::ptrdiff_t count = 0;
      for (Index n = std::max<Index>(j - 1, 0); n <= std::min(j + 1, picture.cols() - 1); ++n)
        for (Index m = std::max<Index>(i - 1, 0); m <= std::min(i + 1, picture.rows() - 1); ++m)
          if (!unsound(m, n)) neighbours[count++] = repaired(m, n);
      if (count == 0) continue;
      filled.emplace_back(k, median(std::span<double>(neighbours.data(), static_cast<std::size_t>(count))));
    }
    // Nothing is sound: the picture is left as it is.
    if (filled.empty()) return picture;
    for (const auto& [k, value] : filled) {
      const auto [i, j] = left[k];
      repaired(i, j) = value;
      unsound(i, j) = false;
    }
    std::erase_if(left, [&](std::pair<Index, Index> pixel) { return !unsound(pixel.first, pixel.second); });
  }

  // The reader spread the grey levels from the darkest pixel to the brightest, the defects included. Spread again
  // over the pixels that are left, the fits' amplitudes and backgrounds are those of a picture without them.
  const double low = repaired.minCoeff(), high = repaired.maxCoeff();
  const double darkest = picture.minCoeff(), brightest = picture.maxCoeff();
  if (high > low && (low != darkest || high != brightest))
    repaired = darkest + (repaired.array() - low) * ((brightest - darkest) / (high - low));
  return repaired;
}

Eigen::MatrixX2d bright_peaks(const Eigen::MatrixXd& picture, double least_height) {
  const Index rows = picture.rows(), cols = picture.cols();
  if (rows < 5 || cols < 5) return {};
  Eigen::MatrixXd mean = Eigen::MatrixXd::Zero(rows, cols);
  for (Index j = 1; j + 1 < cols; ++j)
    for (Index i = 1; i + 1 < rows; ++i) mean(i, j) = picture.block(i - 1, j - 1, 3, 3).sum() / 9;
  const double background = grey_quantile(picture, 0.5);
  const double least = std::max(sharp_noise * noise_of(picture) / 3, least_height);
  const std::vector<Pixel> peaks = local_maxima(mean, background + least, 2);
  // Each at the centroid of the light above the median in its 3 x 3 pixels.
  Eigen::MatrixX2d places(static_cast<Index>(peaks.size()), 2);
  for (Index k = 0; k < places.rows(); ++k) {
    const auto [row, column] = peaks[k];
    Eigen::Vector2d sum = Eigen::Vector2d::Zero();
    double weight = 0;
    for (int n = -1; n <= 1; ++n)
      for (int m = -1; m <= 1; ++m) {
        const double light = std::max(picture(row + m, column + n) - background, 0.0);
        sum += light * Eigen::Vector2d(n, m), weight += light;
      }
    const Eigen::Vector2d shift = weight > 0 ? Eigen::Vector2d(sum / weight) : Eigen::Vector2d::Zero();
    places.row(k) = Eigen::RowVector2d(column, row) + shift.transpose();
  }
  return places;
}

PixelMask UnlitPixels::left_out() const { return either(either(overlay, camera), dark.dark); }

UnlitPixels unlit_pixels(const Eigen::MatrixXd& picture, double sigma) {
  UnlitPixels unlit{overlay_pixels(picture, sigma), {}, {}};
  // Thin strokes and tracks far brighter than the markers raise the brightest greys, by which the other defects and
  // the markers are told, as the marks found so far would: they are found with those marks filled, and filled too.
  const SharpLight sharp = sharp_light(without_defects(picture, unlit.overlay), sigma);
  unlit.overlay = either(unlit.overlay, sharp.marks);
  const Eigen::MatrixXd seen = without_defects(picture, either(unlit.overlay, sharp.tracks));
  unlit.camera = either(defective_pixels(seen, sigma), sharp.tracks);
  unlit.dark = dark_bands(seen, sigma);
  return unlit;
}

}  // namespace florvane
