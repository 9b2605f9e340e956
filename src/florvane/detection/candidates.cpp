#include "florvane/detection/candidates.hpp"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace florvane {
namespace {

constexpr int grey_levels = 256;
/// Responses closer than this count as equal.
constexpr double tie = 1e-8;

/// The brightest pixels fall just beyond the last bin, and count only toward the number of pixels.
std::array<double, grey_levels + 1> grey_histogram(const Eigen::MatrixXd& picture, double darkest, double range) {
  std::array<double, grey_levels + 1> counts{};
  for (const double grey : picture.reshaped()) ++counts[static_cast<int>(grey_levels * ((grey - darkest) / range))];
  counts[grey_levels - 1] = 1;
  return counts;
}

bool is_strict_maximum(const Eigen::MatrixXd& response, Pixel centre, int radius) {
  const double own = response(centre.row, centre.column);
  for (int j = centre.column - radius; j <= centre.column + radius; ++j)
    for (int i = centre.row - radius; i <= centre.row + radius; ++i)
      if (own - response(i, j) < tie && (i != centre.row || j != centre.column)) return false;
  return true;
}

std::vector<Pixel> local_maxima(const Eigen::MatrixXd& response, int radius) {
  const int rows = static_cast<int>(response.rows()), cols = static_cast<int>(response.cols());
  std::vector<std::vector<Pixel>> by_column(cols);
  tbb::parallel_for(radius, cols - radius, [&](int j) {
    for (int i = radius; i < rows - radius; ++i)
      if (std::abs(response(i, j)) > tie && is_strict_maximum(response, {i, j}, radius)) by_column[j].push_back({i, j});
  });
  std::vector<Pixel> maxima;
  for (const auto& column : by_column) maxima.insert(maxima.end(), column.begin(), column.end());
  return maxima;
}

Eigen::MatrixXi label_patches(const PixelMask& mask) {
  Eigen::MatrixXi labels = Eigen::MatrixXi::Zero(mask.rows(), mask.cols());
  std::vector<Pixel> frontier;
  int label = 1;
  const auto claim = [&](int i, int j) {
    if (i < 0 || j < 0 || i >= mask.rows() || j >= mask.cols() || !mask(i, j) || labels(i, j) != 0) return false;
    labels(i, j) = label;
    frontier.push_back({i, j});
    return true;
  };
  for (int j = 0; j < mask.cols(); ++j) {
    for (int i = 0; i < mask.rows(); ++i) {
      if (!claim(i, j)) continue;
      while (!frontier.empty()) {
        const auto [row, column] = frontier.back();
        frontier.pop_back();
        claim(row - 1, column);
        claim(row + 1, column);
        claim(row, column - 1);
        claim(row, column + 1);
      }
      ++label;
    }
  }
  return labels;
}

}  // namespace

double otsu_threshold(const Eigen::MatrixXd& picture) {
  const double darkest = picture.minCoeff(), range = picture.maxCoeff() - darkest;
  const auto counts = grey_histogram(picture, darkest, range);
  double total = 0;
  for (int level = 0; level < grey_levels; ++level) total += level * counts[level];

  double dark_count = 0, dark_total = 0, best_separation = 0;
  int best_level = 0;
  for (int level = 0; level < grey_levels; ++level) {
    dark_count += counts[level];
    const double bright_count = static_cast<double>(picture.size()) - dark_count;
    if (dark_count == 0 || bright_count == 0) continue;
    dark_total += level * counts[level];
    const double gap = dark_total / dark_count - (total - dark_total) / bright_count;
    const double separation = dark_count * bright_count * gap * gap;
    if (separation >= best_separation) {
      best_separation = separation;
      best_level = level;
    }
  }
  return darkest + best_level * range / grey_levels;
}

Candidates find_candidates(const Eigen::MatrixXd& picture, const SpotMaps& maps, double sigma, double threshold) {
  PixelMask mask = maps.significant && picture.array() > threshold;
  std::vector<Pixel> maxima = local_maxima(maps.log_response, static_cast<int>(std::ceil(sigma)));

  double weakest = std::numeric_limits<double>::infinity();
  for (const auto [i, j] : maxima)
    if (mask(i, j)) weakest = std::min(weakest, maps.log_response(i, j));
  mask = mask || maps.log_response.array() >= weakest;

  std::erase_if(maxima, [&](Pixel pixel) { return !mask(pixel.row, pixel.column); });
  return {std::move(maxima), label_patches(mask)};
}

}  // namespace florvane
