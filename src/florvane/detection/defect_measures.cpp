#include "florvane/detection/defect_measures.hpp"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include "florvane/utils/median.hpp"

namespace florvane::picture_defects {

using Eigen::Index;

double brightest_ratio(double sigma, Index before, Index after) {
  const double narrowest = narrowest_share * sigma;
  return std::exp(static_cast<double>(before * after) / (2 * narrowest * narrowest));
}

std::vector<double> sample_of(const Eigen::MatrixXd& picture) {
  const Index stride = std::max<Index>(1, picture.size() / sample_size);
  std::vector<double> sample;
  for (Index k = 0; k < picture.size(); k += stride) sample.push_back(picture.reshaped()[k]);
  return sample;
}

GreyLevels grey_levels_of(const Eigen::MatrixXd& picture) {
  std::vector<double> sample = sample_of(picture);
  const auto outliers = static_cast<std::size_t>(outlier_share * static_cast<double>(sample.size()));
  const double low = nth_smallest(sample, outliers), high = nth_smallest(sample, sample.size() - 1 - outliers);
  return {low, median(std::span<double>(sample)), high};
}

double grey_quantile(const Eigen::MatrixXd& picture, double share) {
  std::vector<double> sample = sample_of(picture);
  return quantile(sample, share);
}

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

}  // namespace florvane::picture_defects
