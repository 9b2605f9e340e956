#include "florvane/detection/streaks.hpp"

#include <Eigen/Eigenvalues>

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "florvane/detection/candidates.hpp"
#include "florvane/utils/median.hpp"

namespace florvane {
namespace {

using Eigen::Index;

/// The pixels of each patch, by its label from 1.
std::vector<std::vector<Pixel>> pixels_of_patches(const Eigen::MatrixXi& labels) {
  std::vector<std::vector<Pixel>> patches(static_cast<std::size_t>(labels.size() > 0 ? labels.maxCoeff() : 0));
  for (Index j = 0; j < labels.cols(); ++j)
    for (Index i = 0; i < labels.rows(); ++i)
      if (labels(i, j) > 0) patches[labels(i, j) - 1].push_back({static_cast<int>(i), static_cast<int>(j)});
  return patches;
}

/// The grey of a picture between its pixels, by bilinear interpolation; beyond its edge, that of the edge.
double grey_at(const Eigen::MatrixXd& picture, const Eigen::Vector2d& position) {
  const double column = std::clamp(position.x(), 0.0, static_cast<double>(picture.cols() - 1));
  const double row = std::clamp(position.y(), 0.0, static_cast<double>(picture.rows() - 1));
  const Index j = std::min<Index>(static_cast<Index>(column), std::max<Index>(picture.cols() - 2, 0));
  const Index i = std::min<Index>(static_cast<Index>(row), std::max<Index>(picture.rows() - 2, 0));
  const Index next_j = std::min<Index>(j + 1, picture.cols() - 1), next_i = std::min<Index>(i + 1, picture.rows() - 1);
  const double u = row - static_cast<double>(i), v = column - static_cast<double>(j);
  return (1 - u) * ((1 - v) * picture(i, j) + v * picture(i, next_j)) +
         u * ((1 - v) * picture(next_i, j) + v * picture(next_i, next_j));
}

/// The pixels of `streaks` within `radius` of the pixel nearest to `position`, as (column, row).
std::vector<Eigen::Vector2d> streak_near(const PixelMask& streaks, const Eigen::Vector2d& position, int radius) {
  const auto column = static_cast<int>(std::lround(position.x())), row = static_cast<int>(std::lround(position.y()));
  std::vector<Eigen::Vector2d> near;
  for (int j = std::max(0, column - radius); j <= std::min<int>(column + radius, streaks.cols() - 1); ++j)
    for (int i = std::max(0, row - radius); i <= std::min<int>(row + radius, streaks.rows() - 1); ++i)
      if (streaks(i, j)) near.emplace_back(j, i);
  return near;
}

/// The direction along which points spread most.
Eigen::Vector2d longest_axis(const std::vector<Eigen::Vector2d>& points) {
  Eigen::Vector2d mean = Eigen::Vector2d::Zero();
  for (const auto& point : points) mean += point;
  mean /= static_cast<double>(points.size());
  Eigen::Matrix2d spread = Eigen::Matrix2d::Zero();
  for (const auto& point : points) spread += (point - mean) * (point - mean).transpose();
  return Eigen::SelfAdjointEigenSolver<Eigen::Matrix2d>(spread).eigenvectors().col(1);
}

/// How far apart the pixels of a patch lie along its longest axis, counting the pixels' own width.
double length_of(const std::vector<Pixel>& patch) {
  std::vector<Eigen::Vector2d> points;
  for (const auto [i, j] : patch) points.emplace_back(j, i);
  const Eigen::Vector2d axis = longest_axis(points);
  double low = std::numeric_limits<double>::infinity(), high = -low;
  for (const auto& point : points) {
    low = std::min(low, axis.dot(point));
    high = std::max(high, axis.dot(point));
  }
  return high - low + 1;
}

/// The side of a tile of the background, in sigmas: many markers wide, and as small as a vignette leaves it flat.
constexpr double background_tile = 20;
/// How long, in sigmas, the longest piece of a streak must be that the spots on it leave unexplained. Of touching
/// markers and specks, the fits leave pieces up to 4 sigmas long; of streaks as bright as half the markers, 5.5
/// sigmas and more, most over 9.
constexpr double longest_unexplained = 5;
/// How far beyond a streak's piece, in sigmas past its mean width, its sides are taken.
constexpr double beside_piece = 2;
/// The least share of a ridge's fall to its sides that it falls within half the way, and the most by which the
/// background beside it changes from there to twice as far, as shares of that fall: a Gaussian profile of width w
/// falls by (1 - exp(-d^2 / 8 w^2)) / (1 - exp(-d^2 / 2 w^2)) of it at half of d. Both held for 63 of 64 pieces of
/// fibres 0.8 to 2 px wide, and for 5 of 91 ridges of glows textured at 4 to 8 px (docs/validation.md, "Fibres and
/// streaks").
constexpr double narrow_fall = 0.5;
constexpr double flat_beside = 0.5;
/// How far along a streak from a spot on it, in sigmas, the streak is taken beside the spot.
constexpr double beside_on_streak = 3;

/// Whether `piece`, pixels counted from `corner`, stands above `unexplained` on both sides of it by more than `rise`,
/// as a fibre does: the median of its greys against those of its pixels moved across its longest axis, either way, by
/// its mean width and `beside_piece` sigmas. The edge of a cell's glow stands above a background that lags behind it,
/// and so may pass for a streak, but not above the glow beside it. And it is a narrow ridge on a flat background, as a
/// fibre is: it falls by `narrow_fall` of its fall within half the way on both sides, and the background beside it
/// changes by less than `flat_beside` of it from there to twice as far; a ridge of a glow textured over several pixels
/// falls slowly, and the glow beside it goes on rising and falling.
bool is_ridge(const std::vector<Pixel>& piece, Pixel corner, const Eigen::MatrixXd& unexplained, double sigma,
              double rise) {
  std::vector<Eigen::Vector2d> points;
  for (const auto [i, j] : piece) points.emplace_back(j + corner.column, i + corner.row);
  const Eigen::Vector2d along = longest_axis(points), across(-along.y(), along.x());
  const double shift = static_cast<double>(piece.size()) / length_of(piece) + beside_piece * sigma;
  const auto median_at = [&](double offset) {
    std::vector<double> greys;
    for (const Eigen::Vector2d& point : points) greys.push_back(grey_at(unexplained, point + offset * across));
    return median(std::move(greys));
  };
  const double top = median_at(0), before = median_at(-shift), after = median_at(shift);
  const double fall = top - std::max(before, after);
  if (!(fall > rise)) return false;
  const bool narrow = top - std::max(median_at(-shift / 2), median_at(shift / 2)) > narrow_fall * fall;
  const bool flat =
      std::max(std::abs(median_at(-2 * shift) - before), std::abs(median_at(2 * shift) - after)) < flat_beside * fall;
  return narrow && flat;
}

/// The length of the longest piece of `patch` that stands more than half of `level` above the background in
/// `unexplained`, the picture less its fitted spots, and by a quarter of `level` above its sides (`is_ridge`); 0 if
/// none is longer than `longest_unexplained` sigmas. Judged within the patch's bounds, so that many patches cost no
/// more than the picture.
double longest_unexplained_piece(const std::vector<Pixel>& patch, const Eigen::MatrixXd& unexplained,
                                 const Eigen::MatrixXd& background, double level, double sigma) {
  int first_row = patch.front().row, last_row = first_row, first_column = patch.front().column,
      last_column = first_column;
  for (const auto [i, j] : patch) {
    first_row = std::min(first_row, i), last_row = std::max(last_row, i);
    first_column = std::min(first_column, j), last_column = std::max(last_column, j);
  }
  PixelMask standing_out = PixelMask::Constant(last_row - first_row + 1, last_column - first_column + 1, false);
  for (const auto [i, j] : patch)
    standing_out(i - first_row, j - first_column) = unexplained(i, j) - background(i, j) > level / 2;
  double longest = 0;
  for (const auto& piece : pixels_of_patches(label_patches(standing_out)))
    if (const double length = length_of(piece);
        length > std::max(longest, longest_unexplained * sigma) &&
        is_ridge(piece, {first_row, first_column}, unexplained, sigma, level / 4))
      longest = length;
  return longest;
}

}  // namespace

Eigen::MatrixXd background_of(const Eigen::MatrixXd& picture, int tile) {
  const Index rows = picture.rows(), cols = picture.cols();
  const Index tile_rows = std::max<Index>(1, rows / tile), tile_cols = std::max<Index>(1, cols / tile);
  Eigen::MatrixXd medians(tile_rows, tile_cols);
  std::vector<double> greys;
  for (Index n = 0; n < tile_cols; ++n)
    for (Index m = 0; m < tile_rows; ++m) {
      // The last tiles reach to the picture's edge.
      const Index top = m * rows / tile_rows, bottom = (m + 1) * rows / tile_rows;
      const Index left = n * cols / tile_cols, right = (n + 1) * cols / tile_cols;
      greys.clear();
      for (Index j = left; j < right; ++j)
        for (Index i = top; i < bottom; ++i) greys.push_back(picture(i, j));
      medians(m, n) = median(std::span<double>(greys));
    }
  // Where a pixel lies between the centres of the tiles, in units of tiles; clamped beyond the outer centres.
  const auto place = [](Index k, Index size, Index tiles) {
    const double at = (static_cast<double>(k) + 0.5) * static_cast<double>(tiles) / static_cast<double>(size) - 0.5;
    const double clamped = std::clamp(at, 0.0, static_cast<double>(tiles - 1));
    const Index low = std::min<Index>(static_cast<Index>(clamped), std::max<Index>(tiles - 2, 0));
    return std::pair(low, clamped - static_cast<double>(low));
  };
  Eigen::MatrixXd background(rows, cols);
  for (Index j = 0; j < cols; ++j) {
    const auto [n, v] = place(j, cols, tile_cols);
    const Index n1 = std::min(n + 1, tile_cols - 1);
    for (Index i = 0; i < rows; ++i) {
      const auto [m, u] = place(i, rows, tile_rows);
      const Index m1 = std::min(m + 1, tile_rows - 1);
      background(i, j) = (1 - u) * ((1 - v) * medians(m, n) + v * medians(m, n1)) +
                         u * ((1 - v) * medians(m1, n) + v * medians(m1, n1));
    }
  }
  return background;
}

double longest_marker(double sigma) { return 8 * sigma; }

Eigen::MatrixXd without_spots(const Eigen::MatrixXd& picture, const Eigen::MatrixXd& positions,
                              const Eigen::VectorXd& amplitudes, double sigma) {
  Eigen::MatrixXd left = picture;
  const int radius = window_radius(sigma);
  for (Index k = 0; k < positions.rows(); ++k) {
    const Eigen::Vector2d at = positions.row(k).transpose();
    const auto column = static_cast<int>(std::lround(at.x())), row = static_cast<int>(std::lround(at.y()));
    for (int j = std::max(0, column - radius); j <= std::min<int>(column + radius, left.cols() - 1); ++j)
      for (int i = std::max(0, row - radius); i <= std::min<int>(row + radius, left.rows() - 1); ++i)
        left(i, j) -= amplitudes[k] * std::exp(-(Eigen::Vector2d(j, i) - at).squaredNorm() / (2 * sigma * sigma));
  }
  return left;
}

Eigen::MatrixXd streak_light(const Eigen::MatrixXd& unexplained, const PixelMask& streaks, double sigma) {
  Eigen::MatrixXd light = Eigen::MatrixXd::Zero(unexplained.rows(), unexplained.cols());
  if (streaks.size() == 0) return light;
  const Eigen::MatrixXd background = background_of(unexplained, static_cast<int>(std::ceil(background_tile * sigma)));
  const auto reach = static_cast<int>(std::ceil(2 * sigma));
  const double span = 4 * sigma;
  std::vector<double> samples;
  for (Index j = 0; j < light.cols(); ++j)
    for (Index i = 0; i < light.rows(); ++i) {
      const Eigen::Vector2d at(static_cast<double>(j), static_cast<double>(i));
      if (!reaches_streak(streaks, at, reach)) continue;
      const std::vector<Eigen::Vector2d> near = streak_near(streaks, at, window_radius(sigma));
      if (near.size() < 2) continue;
      const Eigen::Vector2d along = longest_axis(near);
      samples.clear();
      for (double t = -span; t <= span; t += 0.5) samples.push_back(grey_at(unexplained, at + t * along));
      light(i, j) = std::max(median(std::span<double>(samples)) - background(i, j), 0.0);
    }
  return light;
}

double streak_left_near(const Eigen::MatrixXd& unexplained, const Eigen::MatrixXd& background, const PixelMask& streaks,
                        const Eigen::Vector2d& position, int radius) {
  double brightest = -std::numeric_limits<double>::infinity();
  for (const Eigen::Vector2d& pixel : streak_near(streaks, position, radius)) {
    const auto j = static_cast<Index>(pixel.x()), i = static_cast<Index>(pixel.y());
    double sum = 0;
    int count = 0;
    for (Index n = std::max<Index>(j - 1, 0); n <= std::min<Index>(j + 1, unexplained.cols() - 1); ++n)
      for (Index m = std::max<Index>(i - 1, 0); m <= std::min<Index>(i + 1, unexplained.rows() - 1); ++m, ++count)
        sum += unexplained(m, n) - background(m, n);
    brightest = std::max(brightest, sum / count);
  }
  return brightest;
}

bool reaches_streak(const PixelMask& streaks, const Eigen::Vector2d& position, int radius) {
  return streaks.size() > 0 && !streak_near(streaks, position, radius).empty();
}

bool is_piece_of_streak(const Eigen::MatrixXd& picture, const PixelMask& streaks, const Eigen::Vector2d& position,
                        double sigma, double level, bool ridge_beside) {
  if (!reaches_streak(streaks, position, 1)) return false;
  const Eigen::Vector2d along = longest_axis(streak_near(streaks, position, window_radius(sigma)));
  const Eigen::Vector2d across(-along.y(), along.x());
  // The ridge of the streak beside the spot, wherever across the streak it runs; the brighter side, in case the
  // streak ends beside the spot.
  double beside = -std::numeric_limits<double>::infinity();
  for (const double side : {-1.0, 1.0})
    for (double offset = ridge_beside ? -sigma : 0; offset <= (ridge_beside ? sigma : 0); offset += 0.5)
      beside = std::max(beside, grey_at(picture, position + side * beside_on_streak * sigma * along + offset * across));
  return grey_at(picture, position) - beside <= level;
}

PixelMask bright_streaks(const Eigen::MatrixXd& picture, const Eigen::MatrixXd& unexplained, double level, double sigma,
                         bool background_beside_spots) {
  if (picture.size() == 0 || !(level > 0)) return {};
  const auto tile = static_cast<int>(std::ceil(background_tile * sigma));
  const Eigen::MatrixXd background = background_of(background_beside_spots ? unexplained : picture, tile);
  const PixelMask bright = (picture - background).array() > level;
  const Eigen::MatrixXi labels = label_patches(bright);
  const auto patches = pixels_of_patches(labels);
  PixelMask streaks = PixelMask::Constant(picture.rows(), picture.cols(), false);
  // Most patches are single markers, far smaller than a streak.
  const auto fewest_pixels = static_cast<std::size_t>(longest_marker(sigma));
  for (const auto& patch : patches) {
    if (patch.size() < fewest_pixels || length_of(patch) <= longest_marker(sigma)) continue;
    // Markers close enough to touch, and specks beside them, make long patches too, but their fits explain them but
    // for pieces smaller than a marker. The spots on a streak explain only pieces of it.
    if (longest_unexplained_piece(patch, unexplained, background, level, sigma) > longest_unexplained * sigma)
      for (const auto [i, j] : patch) streaks(i, j) = true;
  }
  if (!streaks.any()) return {};
  return streaks;
}

}  // namespace florvane
