#include "florvane/detection/defective_clusters.hpp"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

#include "florvane/detection/defect_measures.hpp"

namespace florvane::picture_defects {
namespace {

using Eigen::Index;

/// How far the faintest pixel of a block of `size` x `size` pixels around the centre of a marker of width `sigma`
/// stands above the brightest pixel around the block, in heights of the marker.
double marker_contrast(double sigma, Index size) {
  const auto height_at = [&](double dx, double dy) { return std::exp(-(dx * dx + dy * dy) / (2 * sigma * sigma)); };
  const double half = static_cast<double>(size - 1) / 2;
  // The block's corner, and the pixel beside the middle of its edge.
  return height_at(half, half) - height_at(half + 1, size % 2 == 0 ? 0.5 : 0);
}

}  // namespace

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

}  // namespace florvane::picture_defects
