#include "florvane/detection/spot_maps.hpp"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "florvane/detection/AmplitudeTest.hpp"

namespace florvane {
namespace {

using Eigen::ArrayXd;
using Eigen::Index;

/// A residual below this is the rounding error of a flat window, not noise.
constexpr double smallest_residual = 1e-10;
/// Scales the response only. Kept at this precision so that absolute tolerances select the same maxima everywhere.
constexpr double two_pi = 6.283;

/// One-dimensional kernels, and sums over the square window that they span.
struct Kernels {
  explicit Kernels(double sigma) {
    const int radius = window_radius(sigma);
    const ArrayXd x2 = ArrayXd::LinSpaced(2 * radius + 1, -radius, radius).square();
    gauss = (-x2 / (2 * sigma * sigma)).exp();
    gauss_x2 = gauss * x2;
    box = ArrayXd::Ones(x2.size());
    pixels = std::pow(box.sum(), 2);
    weight_sum = std::pow(gauss.sum(), 2);
    weight_square_sum = std::pow(gauss.square().sum(), 2);
    weight_spread = weight_square_sum - weight_sum * weight_sum / pixels;
  }

  ArrayXd gauss, gauss_x2, box;
  double pixels, weight_sum, weight_square_sum, weight_spread;
};

/// Reflects an index into 0 to size - 1 without repeating the edge.
Index mirror(Index i, Index size) { return i < 0 ? -i : i >= size ? 2 * (size - 1) - i : i; }

/// The first pass of a separable filter: the weighted sum of the columns around column j.
template <class Picture>
ArrayXd filter_across(const Picture& picture, Index j, const ArrayXd& kernel) {
  ArrayXd sum = ArrayXd::Zero(picture.rows());
  for (Index a = 0; a < kernel.size(); ++a)
    sum += kernel[a] * picture.col(mirror(j + a - kernel.size() / 2, picture.cols()));
  return sum;
}

/// The second pass, down that sum.
ArrayXd filter_down(const ArrayXd& column, const ArrayXd& kernel) {
  const Index size = column.size(), radius = kernel.size() / 2;
  ArrayXd mirrored(size + 2 * radius);
  mirrored << column.segment(1, radius).reverse(), column, column.segment(size - 1 - radius, radius).reverse();
  ArrayXd sum = ArrayXd::Zero(size);
  for (Index a = 0; a < kernel.size(); ++a) sum += kernel[a] * mirrored.segment(a, size);
  return sum;
}

/// The amplitude that is just significant in a window whose residual sum of squares is 1. Every error in the test grows
/// with the root of that sum while its degrees of freedom stay the same, so this one value decides all pixels.
double critical_unit_amplitude(const Kernels& kernels) {
  const double n = kernels.pixels;
  const AmplitudeTest test(n, std::sqrt(1 / ((n - 3) * kernels.weight_spread)), std::sqrt(1 / (n - 1)));
  return test.critical_amplitude(spot_significance);
}

}  // namespace

int window_radius(double sigma) { return static_cast<int>(std::ceil(4 * sigma)); }

SpotMaps compute_spot_maps(const Eigen::MatrixXd& picture, double sigma) {
  const Kernels k(sigma);
  const double critical_amplitude = critical_unit_amplitude(k);
  const double variance = sigma * sigma;
  const Index rows = picture.rows(), cols = picture.cols();
  SpotMaps maps{{rows, cols}, {rows, cols}, {rows, cols}, PixelMask(rows, cols)};

  // A column at a time, all intermediate sums stay in the cache.
  tbb::parallel_for(Index{0}, cols, [&](Index j) {
    const ArrayXd gauss_across = filter_across(picture.array(), j, k.gauss);
    const ArrayXd gauss_sum = filter_down(gauss_across, k.gauss);
    const ArrayXd gauss_r2_sum =
        filter_down(gauss_across, k.gauss_x2) + filter_down(filter_across(picture.array(), j, k.gauss_x2), k.gauss);
    const ArrayXd sum = filter_down(filter_across(picture.array(), j, k.box), k.box);
    const ArrayXd square_sum = filter_down(filter_across(picture.array().square(), j, k.box), k.box);

    const ArrayXd A = (gauss_sum - k.weight_sum / k.pixels * sum) / k.weight_spread;
    const ArrayXd residual_ss = square_sum - sum.square() / k.pixels - k.weight_spread * A.square();

    maps.log_response.col(j) = (2 * gauss_sum - gauss_r2_sum / variance) / (two_pi * variance * variance);
    maps.amplitude.col(j) = A;
    maps.background.col(j) = (sum - k.weight_sum * A) / k.pixels;
    maps.significant.col(j) = residual_ss >= smallest_residual && A > critical_amplitude * residual_ss.abs().sqrt();
  });
  return maps;
}

Eigen::MatrixXi nearest_spots(const Eigen::MatrixX2d& centres, Eigen::Index rows, Eigen::Index cols, int radius) {
  Eigen::MatrixXi nearest = Eigen::MatrixXi::Constant(rows, cols, -1);
  Eigen::MatrixXd distance = Eigen::MatrixXd::Constant(rows, cols, std::numeric_limits<double>::max());
  for (Eigen::Index k = 0; k < centres.rows(); ++k) {
    if (!centres.row(k).allFinite()) continue;
    const auto row = static_cast<Eigen::Index>(std::lround(centres(k, 0)));
    const auto column = static_cast<Eigen::Index>(std::lround(centres(k, 1)));
    for (Eigen::Index j = std::max<Eigen::Index>(column - radius, 0); j <= std::min(column + radius, cols - 1); ++j) {
      for (Eigen::Index i = std::max<Eigen::Index>(row - radius, 0); i <= std::min(row + radius, rows - 1); ++i) {
        const double squared = std::pow(i - centres(k, 0), 2) + std::pow(j - centres(k, 1), 2);
        if (squared < distance(i, j)) distance(i, j) = squared, nearest(i, j) = static_cast<int>(k);
      }
    }
  }
  return nearest;
}

}  // namespace florvane
