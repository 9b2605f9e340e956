#include "florvane/detection/defects.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include "florvane/detection/candidates.hpp"
#include "florvane/detection/defect_measures.hpp"
#include "florvane/detection/defective_clusters.hpp"
#include "florvane/detection/defective_line_pieces.hpp"
#include "florvane/detection/defective_lines.hpp"
#include "florvane/detection/hot_pixels.hpp"
#include "florvane/detection/sharp_light.hpp"
#include "florvane/utils/median.hpp"

namespace florvane {
namespace {

using Eigen::Index;
using namespace picture_defects;

/// How far beyond the noise, in standard deviations, a dead piece of a line lies.
constexpr double dead_streak_noise = 6;

/// How far below the darkest fiftieth of the pixels, in standard deviations of the noise, a dead piece of a line or
/// a dead cluster lies.
constexpr double dead_line_noise = 2;

}  // namespace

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
  mark_defective_lines(picture, sigma, background, defects);
  // Far brighter than all around them, hot pieces of lines raise the brightest thousandth to their own level. Below
  // the background, a dead one need lie only beyond the noise, and a tenth of the markers' height.
  const GreyLevels seen = grey_levels_of(picture);
  const double hot_step = cluster_step * (seen.high - seen.median);
  const double dead_step = std::max(dead_streak_noise * noise, 0.1 * (seen.high - seen.median));
  mark_defective_line_pieces(picture, hot_step, dead_step, dead_below, defects);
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
