#include "florvane/detection/defective_lines.hpp"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "florvane/detection/defect_measures.hpp"

namespace florvane::picture_defects {
namespace {

using Eigen::Index;

/// A band is defective when it is brighter than the lines on both sides, or darker, along at least this share of its
/// length. Noise alone makes a line the brightest of three along a third of it; in a bright picture, a line through a
/// row of markers that follows the lines is so nearly all along.
constexpr double band_share = 0.9;

/// A defective band also goes beyond what markers can make of it, along at least this share of its length; a sound
/// picture does so only through noise, along a few hundredths.
constexpr double beyond_share = 0.5;

/// How far beyond the edge, in widths of the narrowest marker, a marker lights the picture above its noise.
constexpr double farthest_beyond_edge = 4;

/// `brightest_ratio` for a band of `width` lines at the picture's edge, over the line inside it: markers centred beyond
/// the edge light the band more the further out they lie, and most its innermost line over the next one, as exp((2
/// (width + beyond) - 1) / (2 sigma^2)) for a marker `beyond` pixels out. The farthest that light the picture bound it.
double brightest_ratio_at_edge(double sigma, Index width) {
  const double narrowest = narrowest_share * sigma;
  const double beyond = farthest_beyond_edge * narrowest;
  return std::exp((2 * (static_cast<double>(width) + beyond) - 1) / (2 * narrowest * narrowest));
}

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

}  // namespace

void mark_defective_lines(const Eigen::MatrixXd& picture, double sigma, BandBackground background, PixelMask& defects) {
  const std::vector<bool> dead_columns = defective_columns(picture, sigma, background, false, {}),
                          dead_rows = defective_columns(picture.transpose(), sigma, background, false, {});
  const std::vector<bool> hot_columns = defective_columns(picture, sigma, background, true, dead_columns),
                          hot_rows = defective_columns(picture.transpose(), sigma, background, true, dead_rows);
  for (Index j = 0; j < picture.cols(); ++j)
    if (dead_columns[j] || hot_columns[j]) defects.col(j).setConstant(true);
  for (Index i = 0; i < picture.rows(); ++i)
    if (dead_rows[i] || hot_rows[i]) defects.row(i).setConstant(true);
}

}  // namespace florvane::picture_defects
