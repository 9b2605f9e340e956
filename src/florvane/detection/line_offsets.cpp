#include "florvane/detection/line_offsets.hpp"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "florvane/detection/defects.hpp"
#include "florvane/detection/spot_fit.hpp"
#include "florvane/utils/median.hpp"

namespace florvane {
namespace {

using Eigen::Index;

/// Pixels nearer than this many sigmas to a marker's centre hold its fit's misfit more than any offset.
constexpr double core_reach = 3;
/// The markers' light is taken up to this many sigmas from their centres.
constexpr double light_reach = 5;
/// The fewest residuals of a line that tell its offset.
constexpr int fewest_residuals = 10;
/// A line's offset is its median against the mean of the medians of this many lines on either side: a smooth
/// background, as a cell's glow or a vignette, changes little over them, and evenly either way.
constexpr Index neighbour_lines = 16;
/// The offsets drag the fits, whose light the residuals are measured against, and hide a share of themselves: measured
/// again on the picture without them, at most this many times.
constexpr int calibration_rounds = 3;
/// The passes of the measure of the offsets, each on what the offsets found so far leave.
constexpr int offset_passes = 4;
/// How many standard deviations of the mean of the squared offsets, over their noise, the offsets of a set must lie
/// beyond 1 for the set to be kept: far beyond chance over a picture's thousand lines.
constexpr double significant_spread = 6;
/// How many times their spread the products of the offsets of each line's two halves must sum to: noise and light
/// that lies over one half alone make a sum about as likely below 0 as above, and reach 3 once in 700 pictures.
constexpr double halves_agreement = 3;
/// Offsets of the lines below this share of the markers' median amplitude, at their root mean square, drag no fit
/// beyond its noise (2 % of the peak: 1.06 times the twin's traction error), however far the noise lets them be told.
constexpr double least_offset_share = 0.01;
/// The noise of a median of n normal samples over that of their mean.
constexpr double median_noise = 1.2533;

/// The image less the light of the fitted markers, each of the width that its light shows where it was measured
/// (`LightAroundMarkers::widths`), else `sigma`; NaN within `core_reach` such widths, and at least sigmas, of a marker
/// or of the picture's edge, and on `defects`.
/// Indexed (column, file row).
Eigen::MatrixXd residuals(const Eigen::MatrixXd& image, const Detection& detection, double sigma,
                          const PixelMask& defects) {
  const Index width = image.rows(), height = image.cols();
  const Eigen::MatrixX2d centres = detection.positions.leftCols<2>().array() - 1;
  Eigen::MatrixXd light = Eigen::MatrixXd::Zero(width, height);
  const auto reach = static_cast<Index>(std::ceil(light_reach * sigma));
  const Eigen::VectorXd& A = detection.statistics.A;
  const Eigen::VectorXd& widths = detection.light.widths;
  PixelMask core = PixelMask::Constant(width, height, false);
  // Each marker's width, reach and pixel, and the markers by their pixel's column, so that each column is lit apart.
  std::vector<double> spreads(centres.rows());
  std::vector<Index> arounds(centres.rows());
  std::vector<std::vector<Index>> by_column(width);
  Index widest = 0;
  for (Index k = 0; k < centres.rows(); ++k) {
    if (!centres.row(k).allFinite() || !std::isfinite(A[k])) continue;
    // A marker out of focus shows the width of its light; its fit with `sigma` misfits it more in its tails.
    spreads[k] = widths.size() == centres.rows() && std::isfinite(widths[k]) ? widths[k] : sigma;
    arounds[k] = std::max(reach, static_cast<Index>(std::ceil(light_reach * spreads[k])));
    widest = std::max(widest, arounds[k]);
    by_column[std::clamp<Index>(std::lround(centres(k, 0)), 0, width - 1)].push_back(k);
  }
  tbb::parallel_for(Index{0}, width, [&](Index c) {
    for (Index near = std::max<Index>(c - widest, 0); near <= std::min(c + widest, width - 1); ++near)
      for (const Index k : by_column[near]) {
        if (std::abs(c - near) > arounds[k]) continue;
        const double spread = spreads[k], core_radius = core_reach * std::max(spread, sigma);
        const auto row = static_cast<Index>(std::lround(centres(k, 1)));
        const double dx = static_cast<double>(c) - centres(k, 0), scale = -1 / (2 * spread * spread);
        for (Index r = std::max<Index>(row - arounds[k], 0); r <= std::min(row + arounds[k], height - 1); ++r) {
          const double dy = static_cast<double>(r) - centres(k, 1), squared = dx * dx + dy * dy;
          light(c, r) += A[k] * std::exp(squared * scale);
          if (squared < core_radius * core_radius) core(c, r) = true;
        }
      }
  });
  // Markers beyond the picture's edge, which no fit found, light the pixels along it.
  const auto margin = static_cast<Index>(std::ceil(core_reach * sigma));
  const auto near_edge = [&](Index k, Index size) { return k < margin || k >= size - margin; };
  Eigen::MatrixXd left(width, height);
  tbb::parallel_for(Index{0}, height, [&](Index r) {
    for (Index c = 0; c < width; ++c)
      left(c, r) = core(c, r) || near_edge(c, width) || near_edge(r, height) ||
                           (defects.size() > 0 && defects(c, height - 1 - r))
                       ? std::nan("")
                       : image(c, height - 1 - r) - light(c, r);
  });
  return left;
}

/// The median of each line of `left`, indexed (column, file row): each column's where `columns`, else each file
/// row's, over its pixels `from` to `to` (all of them by default); NaN where too few, and the variance of that median's
/// noise.
struct LineMedians {
  Eigen::VectorXd medians, variances;
};
LineMedians line_medians(const Eigen::MatrixXd& left, bool columns, Index from = 0, Index to = -1) {
  const Index lines = columns ? left.rows() : left.cols();
  LineMedians found{Eigen::VectorXd::Constant(lines, std::nan("")), Eigen::VectorXd::Constant(lines, std::nan(""))};
  tbb::parallel_for(Index{0}, lines, [&](Index line) {
    std::vector<double> values, spread;
    const Index end = to < 0 ? (columns ? left.cols() : left.rows()) : to;
    for (Index k = from; k < end; ++k)
      if (const double value = columns ? left(line, k) : left(k, line); std::isfinite(value)) values.push_back(value);
    if (std::ssize(values) < fewest_residuals) return;
    const double middle = median(values);
    spread.clear();
    for (const double value : values) spread.push_back(std::abs(value - middle));
    // The median absolute deviation of normal noise is 0.6745 of its standard deviation.
    const double noise = median(spread) / 0.6745;
    found.medians[line] = middle;
    found.variances[line] = std::pow(median_noise * noise, 2) / static_cast<double>(values.size());
  });
  return found;
}

/// The offset of each line from the mean of its neighbours' `medians` (`neighbour_lines` each side, as many each way,
/// so that a background that changes evenly across them cancels); 0 where it has none or too few neighbours. With
/// `variances`, the mean of the squared offsets over their variance and the number judged.
Eigen::VectorXd from_neighbours(const Eigen::VectorXd& medians, const Eigen::VectorXd& variances, double& ratio_sum,
                                Index& judged) {
  const Index count = medians.size();
  Eigen::VectorXd measured = Eigen::VectorXd::Zero(count);
  ratio_sum = 0, judged = 0;
  for (Index k = 0; k < count; ++k) {
    if (!std::isfinite(medians[k]) || !(variances[k] > 0)) continue;
    const Index reach = std::min({neighbour_lines, k, count - 1 - k});
    double sum = 0;
    Index around = 0;
    for (Index n = k - reach; n <= k + reach; ++n)
      if (n != k && std::isfinite(medians[n])) sum += medians[n], ++around;
    if (around < 2) continue;
    measured[k] = medians[k] - sum / static_cast<double>(around);
    // The neighbours' mean has a noise of its own, 1 / n of a line's variance for n of them.
    ratio_sum += measured[k] * measured[k] / (variances[k] * (1 + 1 / static_cast<double>(around)));
    ++judged;
  }
  return measured;
}

/// Whether the offsets that the two halves of each line show, each against its neighbours' halves, agree beyond
/// chance: the sum of their products over its spread, `halves_agreement` or more. A camera offsets a line along its
/// whole length; light beside the markers over part of the picture, as a cell's fine texture, moves the medians of the
/// lines through it as much, but not those of their other halves.
bool halves_agree(const Eigen::MatrixXd& left, bool columns) {
  const Index length = columns ? left.cols() : left.rows();
  const LineMedians first = line_medians(left, columns, 0, length / 2);
  const LineMedians second = line_medians(left, columns, length / 2, length);
  double ratio_sum = 0;
  Index judged = 0;
  const Eigen::ArrayXd products = from_neighbours(first.medians, first.variances, ratio_sum, judged).array() *
                                  from_neighbours(second.medians, second.variances, ratio_sum, judged).array();
  const double squares = products.square().sum();
  return squares > 0 && products.sum() > halves_agreement * std::sqrt(squares);
}

/// The offsets of the lines (`from_neighbours`), where they spread beyond their noise; else all 0. The neighbours'
/// mean holds a share of their offsets, which the same measure of what the offsets found leave takes out, pass by
/// pass, unless their root mean square lies below `least_rms`. Also the root mean square of the first measure over that
/// of its noise.
Eigen::VectorXd kept_offsets(const LineMedians& lines, double least_rms, double& spread) {
  const Index count = lines.medians.size();
  double ratio_sum = 0;
  Index judged = 0;
  Eigen::VectorXd offsets = from_neighbours(lines.medians, lines.variances, ratio_sum, judged);
  spread = judged > 0 ? std::sqrt(ratio_sum / static_cast<double>(judged)) : 0;
  // The squared offsets over their variance have a mean of 1 and a variance of 2 where noise alone makes them.
  if (judged < 2 ||
      !(ratio_sum / static_cast<double>(judged) >
        1 + significant_spread * std::sqrt(2.0 / static_cast<double>(judged))) ||
      !(offsets.squaredNorm() / static_cast<double>(judged) > least_rms * least_rms))
    return Eigen::VectorXd::Zero(count);
  for (int pass = 1; pass < offset_passes; ++pass) {
    const Eigen::VectorXd left = lines.medians - offsets;
    offsets += from_neighbours(left, lines.variances, ratio_sum, judged);
  }
  return offsets;
}

}  // namespace

LineOffsets line_offsets(const Eigen::MatrixXd& image, const Detection& detection, double sigma, bool refining) {
  const Index width = image.rows(), height = image.cols();
  LineOffsets found{Eigen::VectorXd::Zero(width), Eigen::VectorXd::Zero(height)};
  if (image.size() == 0 || detection.positions.rows() == 0 ||
      detection.statistics.A.size() != detection.positions.rows())
    return found;
  // Pixels that the camera clipped hold no measure of their light.
  PixelMask defects = detection.left_out;
  if (const double ceiling = clipped_grey(image); std::isfinite(ceiling))
    defects = defects.size() > 0 ? PixelMask(defects || image.array() >= ceiling) : PixelMask(image.array() >= ceiling);
  Eigen::MatrixXd left = residuals(image, detection, sigma, defects);
  const Eigen::VectorXd& A = detection.statistics.A;
  const double least_rms =
      refining ? 0 : least_offset_share * median(std::vector<double>(A.data(), A.data() + A.size()));
  found.columns = kept_offsets(line_medians(left, true), least_rms, found.column_spread);
  if (!halves_agree(left, true)) found.columns.setZero();
  for (Index c = 0; c < width; ++c) left.row(c).array() -= found.columns[c];
  found.rows = kept_offsets(line_medians(left, false), least_rms, found.row_spread);
  if (!halves_agree(left, false)) found.rows.setZero();
  return found;
}

LineOffsets take_out_line_offsets(Eigen::MatrixXd& image, Detection& detection, double sigma, float otsu_multiplier) {
  LineOffsets total{Eigen::VectorXd::Zero(image.rows()), Eigen::VectorXd::Zero(image.cols())};
  for (int round = 0; round < calibration_rounds; ++round) {
    LineOffsets offsets = line_offsets(image, detection, sigma, round > 0);
    if (round == 0) total.column_spread = offsets.column_spread, total.row_spread = offsets.row_spread;
    // The later rounds refine the sets that the first found, and find no other.
    if (round > 0 && !total.columns.any()) offsets.columns.setZero();
    if (round > 0 && !total.rows.any()) offsets.rows.setZero();
    if (!offsets.any()) break;
    image = without_line_offsets(image, offsets);
    detection = point_source_detection(image, sigma, otsu_multiplier);
    total.columns += offsets.columns, total.rows += offsets.rows;
  }
  return total;
}

Eigen::MatrixXd without_line_offsets(const Eigen::MatrixXd& image, const LineOffsets& offsets) {
  Eigen::MatrixXd calibrated = image;
  const Index height = image.cols();
  for (Index r = 0; r < height; ++r)
    calibrated.col(height - 1 - r).array() -= offsets.columns.array() + offsets.rows[r];
  return calibrated;
}

}  // namespace florvane
