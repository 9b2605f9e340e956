#include "florvane/detection/candidates.hpp"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <numbers>
#include <optional>
#include <utility>
#include <vector>

namespace florvane {
namespace {

constexpr int grey_levels = 256;
/// Responses closer than this count as equal.
constexpr double tie = 1e-8;
/// The least share of the circle about its centroid, through its farthest pixel and half a pixel beyond, that the flat
/// top of one overexposed marker fills: see `is_one_flat_top`.
constexpr double least_top_fill = 0.6;

/// The share of pixels at either end that may lie far from all others, as hot and dead pixels of a camera do.
constexpr double outlier_share = 1e-3;
/// How far those pixels may stretch the histogram at either end, in spans of all other pixels.
constexpr double outlier_reach = 2;

/// The brightest pixels fall just beyond the last bin, and count only toward the number of pixels; so do any beyond
/// the range, and those below it fall into the first bin.
std::array<double, grey_levels + 1> grey_histogram(const Eigen::MatrixXd& picture, GreyRange grey) {
  std::array<double, grey_levels + 1> counts{};
  const double range = grey.brightest - grey.darkest;
  for (const double value : picture.reshaped()) {
    const double level = grey_levels * ((value - grey.darkest) / range);
    ++counts[static_cast<int>(std::clamp(level, 0.0, double{grey_levels}))];
  }
  counts[grey_levels - 1] = 1;
  return counts;
}

std::vector<Pixel> local_maxima(const Eigen::MatrixXd& response, int radius) {
  const int rows = static_cast<int>(response.rows()), cols = static_cast<int>(response.cols());
  std::vector<std::vector<Pixel>> by_column(cols);
  tbb::parallel_for(radius, cols - radius, [&](int j) {
    for (int i = radius; i < rows - radius; ++i)
      if (is_peak(response, {i, j}, radius)) by_column[j].push_back({i, j});
  });
  std::vector<Pixel> maxima;
  for (const auto& column : by_column) maxima.insert(maxima.end(), column.begin(), column.end());
  return maxima;
}

/// The centroid of a patch of pixels, its row first.
Eigen::Vector2d centroid_of(const std::vector<Pixel>& patch) {
  Eigen::Vector2d sum = Eigen::Vector2d::Zero();
  for (const auto [i, j] : patch) sum += Eigen::Vector2d(i, j);
  return sum / static_cast<double>(patch.size());
}

}  // namespace

bool is_one_flat_top(const std::vector<Pixel>& patch) {
  if (patch.empty()) return false;
  const Eigen::Vector2d centroid = centroid_of(patch);
  double farthest = 0;
  for (const auto [i, j] : patch) farthest = std::max(farthest, (Eigen::Vector2d(i, j) - centroid).norm());
  return static_cast<double>(patch.size()) >= least_top_fill * std::numbers::pi * std::pow(farthest + 0.5, 2);
}

bool is_peak(const Eigen::MatrixXd& response, Pixel centre, int radius) {
  const double own = response(centre.row, centre.column);
  if (!(std::abs(own) > tie)) return false;
  for (int j = centre.column - radius; j <= centre.column + radius; ++j)
    for (int i = centre.row - radius; i <= centre.row + radius; ++i)
      if (own - response(i, j) < tie && (i != centre.row || j != centre.column)) return false;
  return true;
}

int peak_radius(double sigma) { return static_cast<int>(std::ceil(sigma)); }

PixelMask spot_like(const Eigen::MatrixXd& picture, const SpotMaps& maps, double threshold, double ceiling) {
  return (maps.significant || picture.array() >= ceiling) && picture.array() > threshold;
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

GreyRange typical_greys(const Eigen::MatrixXd& picture) {
  // Detection asks for this twice, over the whole picture each time, so the two ranks are found in one pass without a
  // copy: it keeps, of either end, the `outliers` + 1 most extreme greys, the least extreme of which is the rank
  // sought.
  const auto outliers = static_cast<std::size_t>(outlier_share * static_cast<double>(picture.size()));
  std::vector<double> darkest, brightest;  // Each a heap, its least extreme grey first.
  darkest.reserve(outliers + 1);
  brightest.reserve(outliers + 1);
  const auto keep = [&](std::vector<double>& extremes, double value, auto is_more_extreme) {
    if (extremes.size() <= outliers) {
      extremes.push_back(value);
      std::ranges::push_heap(extremes, is_more_extreme);
    } else if (is_more_extreme(value, extremes.front())) {
      std::ranges::pop_heap(extremes, is_more_extreme);
      extremes.back() = value;
      std::ranges::push_heap(extremes, is_more_extreme);
    }
  };
  for (const double value : picture.reshaped()) {
    keep(darkest, value, std::less<>());
    keep(brightest, value, std::greater<>());
  }
  const double low = darkest.front(), high = brightest.front(), span = high - low;
  GreyRange grey{picture.minCoeff(), picture.maxCoeff()};
  if (span > 0) {
    grey.darkest = std::max(grey.darkest, low - outlier_reach * span);
    grey.brightest = std::min(grey.brightest, high + outlier_reach * span);
  }
  return grey;
}

double otsu_threshold(const Eigen::MatrixXd& picture) {
  const GreyRange grey = typical_greys(picture);
  const auto counts = grey_histogram(picture, grey);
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
  return grey.darkest + best_level * (grey.brightest - grey.darkest) / grey_levels;
}

Candidates find_candidates(const Eigen::MatrixXd& picture, const SpotMaps& maps, double sigma, double threshold,
                           double ceiling) {
  PixelMask mask = spot_like(picture, maps, threshold, ceiling);
  std::vector<Pixel> maxima = local_maxima(maps.log_response, peak_radius(sigma));

  double weakest = std::numeric_limits<double>::infinity();
  for (const auto [i, j] : maxima)
    if (mask(i, j)) weakest = std::min(weakest, maps.log_response(i, j));
  mask = mask || maps.log_response.array() >= weakest;

  std::erase_if(maxima, [&](Pixel pixel) { return !mask(pixel.row, pixel.column); });
  return {std::move(maxima), label_patches(mask)};
}

std::vector<Pixel> maxima_left_out(const Candidates& candidates, const Eigen::MatrixXd& picture, const SpotMaps& maps,
                                   double sigma, double threshold) {
  PixelMask taken = PixelMask::Constant(picture.rows(), picture.cols(), false);
  for (const auto [i, j] : candidates.pixels) taken(i, j) = true;
  std::vector<Pixel> left = local_maxima(maps.log_response, peak_radius(sigma));
  std::erase_if(left, [&](Pixel pixel) {
    const auto [i, j] = pixel;
    return taken(i, j) || !(maps.log_response(i, j) > 0) || !(picture(i, j) > threshold);
  });
  return left;
}

void add_candidates(Candidates& candidates, const std::vector<Pixel>& pixels, double sigma) {
  if (pixels.empty()) return;
  PixelMask mask = candidates.labels.array() > 0;
  const int reach = peak_radius(sigma);
  for (const auto [row, column] : pixels)
    for (int j = std::max(column - reach, 0); j <= std::min<int>(column + reach, mask.cols() - 1); ++j)
      for (int i = std::max(row - reach, 0); i <= std::min<int>(row + reach, mask.rows() - 1); ++i)
        if (std::pow(i - row, 2) + std::pow(j - column, 2) <= reach * reach) mask(i, j) = true;
  candidates.pixels.insert(candidates.pixels.end(), pixels.begin(), pixels.end());
  std::ranges::sort(candidates.pixels, {}, [](Pixel pixel) { return std::pair(pixel.column, pixel.row); });
  candidates.labels = label_patches(mask);
}

void merge_on_flat_tops(Candidates& candidates, const Eigen::MatrixXd& picture, double sigma, double ceiling) {
  const PixelMask tops = picture.array() >= ceiling;
  if (!tops.any()) return;
  const Eigen::MatrixXi labels = label_patches(tops);
  const int count = labels.maxCoeff();
  std::vector<std::vector<Pixel>> patches(static_cast<std::size_t>(count) + 1);
  for (int j = 0; j < labels.cols(); ++j)
    for (int i = 0; i < labels.rows(); ++i)
      if (labels(i, j) > 0) patches[labels(i, j)].push_back({i, j});
  // The pixel nearest the centroid of each top that is one marker's.
  std::vector<std::optional<Pixel>> centres(patches.size());
  for (int label = 1; label <= count; ++label) {
    if (!is_one_flat_top(patches[label])) continue;
    const Eigen::Vector2d centroid = centroid_of(patches[label]);
    const Pixel nearest{static_cast<int>(std::lround(centroid.x())), static_cast<int>(std::lround(centroid.y()))};
    if (labels(nearest.row, nearest.column) == label) centres[label] = nearest;
  }
  // The nearest top within reach of each candidate, if one: the tops of neighbours may lie within reach too.
  const int reach = peak_radius(sigma);
  const auto top_of = [&](Pixel pixel) {
    int nearest = 0, best = std::numeric_limits<int>::max();
    for (int j = std::max(pixel.column - reach, 0); j <= std::min<int>(pixel.column + reach, labels.cols() - 1); ++j)
      for (int i = std::max(pixel.row - reach, 0); i <= std::min<int>(pixel.row + reach, labels.rows() - 1); ++i) {
        const int distance = (i - pixel.row) * (i - pixel.row) + (j - pixel.column) * (j - pixel.column);
        if (labels(i, j) > 0 && centres[labels(i, j)] && distance < best) {
          nearest = labels(i, j);
          best = distance;
        }
      }
    return nearest;
  };
  std::vector<bool> taken(patches.size(), false);
  std::vector<Pixel> merged;
  for (const Pixel pixel : candidates.pixels) {
    const int top = top_of(pixel);
    if (top == 0) {
      merged.push_back(pixel);
    } else if (!taken[top]) {
      taken[top] = true;
      merged.push_back(*centres[top]);
    }
  }
  // Column by column, and down each column, as they were found.
  std::ranges::sort(merged, {}, [](Pixel pixel) { return std::pair(pixel.column, pixel.row); });
  candidates.pixels = std::move(merged);
}

}  // namespace florvane
