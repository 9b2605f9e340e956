#include "florvane/detection/bright_patches.hpp"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "florvane/utils/median.hpp"

namespace florvane {
namespace {

using Eigen::Index;

/// The side of a tile, in sigmas: a few markers, so that its darkest fiftieth lies between them, and small enough that
/// a patch a few spacings wide holds one whole.
constexpr double tile_sigmas = 12;
/// The tiles overlap, one begun every third of a side, so that one lies inside a patch wherever it lies.
constexpr Index steps_per_side = 3;
/// The shares of a tile's pixels that give the background between its markers, and their peaks.
constexpr double dark_share = 0.02, bright_share = 0.99;
/// The tiles around one, at this many sides from it along the rows or the columns, give its surroundings: beyond a
/// patch a few spacings wide, and near enough that vignetting varies little across them.
constexpr Index nearest_ring = 3, farthest_ring = 4;
/// The fewest tiles of the surroundings that tell their background.
constexpr std::size_t fewest_around = 6;

}  // namespace

std::optional<BrightPatch> brightest_patch(const Eigen::MatrixXd& image, double sigma) {
  if (image.size() == 0 || !(sigma > 0)) return std::nullopt;
  const auto side = static_cast<Index>(std::ceil(tile_sigmas * sigma));
  const Index step = std::max<Index>(1, side / steps_per_side);
  if (image.rows() < side || image.cols() < side) return std::nullopt;
  const Index across = (image.rows() - side) / step + 1, down = (image.cols() - side) / step + 1;
  Eigen::MatrixXd dark(across, down), heights(across, down);
  tbb::parallel_for(Index{0}, across, [&](Index m) {
    std::vector<double> greys(static_cast<std::size_t>(side * side));
    for (Index n = 0; n < down; ++n) {
      for (Index j = 0; j < side; ++j)
        for (Index i = 0; i < side; ++i)
          greys[static_cast<std::size_t>(j * side + i)] = image(m * step + i, n * step + j);
      dark(m, n) = quantile(greys, dark_share);
      heights(m, n) = quantile(greys, bright_share) - dark(m, n);
    }
  });
  const double height = median(std::vector<double>(heights.reshaped().begin(), heights.reshaped().end()));
  if (!(height > 0)) return std::nullopt;

  // Each tile against the median of the tiles whole sides away from it, in the rings around it.
  const Index sides = steps_per_side;
  Eigen::MatrixXd raised = Eigen::MatrixXd::Constant(across, down, 0);
  std::vector<double> around;
  for (Index m = 0; m < across; ++m)
    for (Index n = 0; n < down; ++n) {
      around.clear();
      for (Index i = -farthest_ring; i <= farthest_ring; ++i)
        for (Index j = -farthest_ring; j <= farthest_ring; ++j) {
          const Index at_m = m + i * sides, at_n = n + j * sides;
          if (std::max(std::abs(i), std::abs(j)) >= nearest_ring && at_m >= 0 && at_n >= 0 && at_m < across &&
              at_n < down)
            around.push_back(dark(at_m, at_n));
        }
      if (around.size() >= fewest_around) raised(m, n) = (dark(m, n) - median(around)) / height;
    }
  Index m = 0, n = 0;
  const double highest = raised.maxCoeff(&m, &n);
  // Pixel centres lie at whole numbers from 1 in the frame of the point mesh, whose y runs down the file, against the
  // picture's second index.
  const auto middle = [&](Index k) { return static_cast<double>(k * step) + static_cast<double>(side) / 2 + 0.5; };
  return BrightPatch{{middle(m), static_cast<double>(image.cols()) + 1 - middle(n)},
                     highest,
                     dark(m, n),
                     static_cast<int>((raised.array() >= highest / 2).count()),
                     static_cast<double>(side),
                     static_cast<double>(step)};
}

}  // namespace florvane
