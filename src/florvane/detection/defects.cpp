#include "florvane/detection/defects.hpp"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

#include "florvane/detection/candidates.hpp"

namespace florvane {
namespace {

using Eigen::Index;

/// The share of the pixels that the darkest greys of a camera's noise leave out, as `typical_greys` does.
constexpr double outlier_share = 1e-3;
/// How far a cluster of defective pixels stands apart from the pixels around it, in spans from the ground to the
/// brightest thousandth of the pixels, which are the peaks of the brighter markers.
constexpr double cluster_step = 0.6;
/// The most pixels from which grey levels are estimated.
constexpr Index sample_size = 1 << 16;
/// The fewest pixels along a line that count as a piece of a defective line, not a cluster.
constexpr Index shortest_streak = 4;
/// How far beyond the noise, in standard deviations, a dead piece of a line lies.
constexpr double dead_streak_noise = 6;
/// The widest band of lines, and the widest cluster, that counts as one defect.
constexpr Index widest_band = 3;
/// A band is defective when it is brighter than the lines on both sides, or darker, along at least this share of its
/// length. Noise alone makes a line the brightest of three along a third of it; a row through the centres of a row of
/// markers is so along about two thirds.
constexpr double band_share = 0.9;

/// Marks the bands of columns that stand apart from the columns on either side, or beside them at an edge.
template <class Picture>
std::vector<bool> defective_columns(const Picture& picture) {
  const Index rows = picture.rows(), cols = picture.cols();
  std::vector<bool> defective(cols, false);
  const auto most_failures = static_cast<Index>((1 - band_share) * static_cast<double>(rows));
  // Whether column c stands out from columns `before` and `after`, by `sign`, along the share of its length.
  const auto stands_out = [&](Index c, Index before, Index after, double sign) {
    Index failures = 0;
    for (Index r = 0; r < rows && failures <= most_failures; ++r) {
      double beside = -std::numeric_limits<double>::infinity();
      if (before >= 0) beside = sign * picture(r, before);
      if (after < cols) beside = std::max(beside, sign * picture(r, after));
      failures += sign * picture(r, c) <= beside;
    }
    return failures <= most_failures;
  };
  // The widest band found to start at each column.
  std::vector<Index> widths(static_cast<std::size_t>(cols), 0);
  tbb::parallel_for(Index{0}, cols, [&](Index first) {
    for (Index width = 1; width <= widest_band && first + width <= cols; ++width) {
      const Index before = first - 1, after = first + width;
      if (before < 0 && after >= cols) continue;
      for (const double sign : {1.0, -1.0}) {
        bool is_band = true;
        for (Index c = first; c < after && is_band; ++c) is_band = stands_out(c, before, after, sign);
        if (is_band) widths[first] = width;
      }
    }
  });
  for (Index first = 0; first < cols; ++first)
    std::fill(defective.begin() + first, defective.begin() + first + widths[first], true);
  return defective;
}

/// The greys of a sample of the pixels, taken in a fixed stride: the darkest and brightest thousandth, and the median,
/// which is the ground between the markers.
struct GreyLevels {
  double low, median, high;
};
GreyLevels grey_levels_of(const Eigen::MatrixXd& picture) {
  const Index stride = std::max<Index>(1, picture.size() / sample_size);
  std::vector<double> sample;
  for (Index k = 0; k < picture.size(); k += stride) sample.push_back(picture.reshaped()[k]);
  const auto outliers = static_cast<std::ptrdiff_t>(outlier_share * static_cast<double>(sample.size()));
  const auto low = sample.begin() + outliers, high = sample.end() - 1 - outliers;
  const auto middle = sample.begin() + static_cast<std::ptrdiff_t>(sample.size() / 2);
  std::nth_element(sample.begin(), middle, sample.end());
  const double median = *middle;
  std::nth_element(sample.begin(), low, middle);
  std::nth_element(middle, high, sample.end());
  return {*low, median, *high};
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
/// by more than `dead_step`, as no marker makes a pit. Single pixels are left to the typical greys, as noise on a
/// faint marker can make one stand out so far.
void mark_clusters(const Eigen::MatrixXd& picture, double span, double sigma, double dead_step, PixelMask& defects) {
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
          bool stands_out = true;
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

/// The standard deviation of a camera's noise, from the differences between neighbours in a sample of the pixels.
double noise_of(const Eigen::MatrixXd& picture) {
  const Index rows = picture.rows(), pairs = rows * (picture.cols() - 1);
  if (pairs <= 0) return 0;
  const Index stride = std::max<Index>(1, pairs / sample_size);
  std::vector<double> sample;
  for (Index k = 0; k < pairs; k += stride)
    sample.push_back(std::abs(picture(k % rows, k / rows + 1) - picture(k % rows, k / rows)));
  // The markers' slopes widen the differences, so the lowest quarter of them gives the noise: a quarter of the
  // absolute differences of two normal samples lie below 0.4506 standard deviations of one.
  const auto quarter = sample.begin() + static_cast<std::ptrdiff_t>(sample.size() / 4);
  std::nth_element(sample.begin(), quarter, sample.end());
  return *quarter / 0.4506;
}

/// Marks the pieces, at least `shortest_streak` long, of bands of up to `widest_band` columns whose every pixel stands
/// above the columns on either side (`sign` 1), or below (-1), by more than `step`: a column that a camera spoils
/// along part of its length. Along a marker's centre, a column stands out from its sides by a fifth of the marker's
/// height.
template <class Picture, class Mark>
void mark_streaks(const Picture& picture, double sign, double step, Mark mark) {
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
        if (r < rows &&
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

}  // namespace

PixelMask defective_pixels(const Eigen::MatrixXd& picture, double sigma) {
  if (picture.size() == 0) return {};
  PixelMask defects = PixelMask::Constant(picture.rows(), picture.cols(), false);
  const std::vector<bool> columns = defective_columns(picture), rows = defective_columns(picture.transpose());
  for (Index j = 0; j < picture.cols(); ++j)
    if (columns[j]) defects.col(j).setConstant(true);
  for (Index i = 0; i < picture.rows(); ++i)
    if (rows[i]) defects.row(i).setConstant(true);
  // Far brighter than all around them, hot pieces of lines raise the brightest thousandth to their own level. No
  // marker makes a dark streak, so a dead one need lie only beyond the noise, and a tenth of the markers' height.
  const GreyLevels seen = grey_levels_of(picture);
  const double hot_step = cluster_step * (seen.high - seen.median);
  const double dead_step = std::max(dead_streak_noise * noise_of(picture), 0.1 * (seen.high - seen.median));
  const auto mark_column = [&](Index start, Index end, Index c) {
    defects.col(c).segment(start, end - start).setConstant(true);
  };
  const auto mark_row = [&](Index start, Index end, Index r) {
    defects.row(r).segment(start, end - start).setConstant(true);
  };
  mark_streaks(picture, 1, hot_step, mark_column);
  mark_streaks(picture, -1, dead_step, mark_column);
  mark_streaks(picture.transpose(), 1, hot_step, mark_row);
  mark_streaks(picture.transpose(), -1, dead_step, mark_row);
  // A hot column holds more pixels than the outliers that the typical greys leave out, and would hide the hot pixels.
  const bool has_lines = defects.any();
  const Eigen::MatrixXd repaired = has_lines ? without_defects(picture, defects) : Eigen::MatrixXd();
  const Eigen::MatrixXd& without_lines = has_lines ? repaired : picture;
  const GreyRange grey = typical_greys(without_lines);
  // Nothing that a camera sees lies far below the ground between the markers, as a dead pixel does: below the darkest
  // thousandth by as far again as that lies below the ground. Noise alone reaches it at six standard deviations.
  const GreyLevels levels = grey_levels_of(without_lines);
  const double darkest = std::max(grey.darkest, levels.low - (levels.median - levels.low));
  defects = defects || without_lines.array() < darkest || without_lines.array() > grey.brightest;
  mark_clusters(without_lines, levels.high - levels.median, sigma, dead_step, defects);
  if (!defects.any()) return {};
  return defects;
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
      // The upper of the middle two of an even count.
      const auto middle = neighbours.begin() + count / 2;
      std::nth_element(neighbours.begin(), middle, neighbours.begin() + count);
      filled.emplace_back(k, *middle);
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

}  // namespace florvane
