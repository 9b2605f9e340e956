/*
 * Compares each pixel with its brightest neighbour, estimates the markers' height from the picture
 * capped at those neighbours, and adds to the mask the pixels that stand out by more than twice
 * that height; two equally bright hot pixels side by side shield each other.
 */
#include "florvane/detection/hot_pixels.hpp"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "florvane/detection/defect_measures.hpp"

namespace florvane::picture_defects {
namespace {

using Eigen::Index;

/// How far a hot pixel stands above each of its neighbours, in heights of the brighter markers: see `mark_spikes`.
constexpr double spike_step = 2;

}  // namespace

void mark_spikes(const Eigen::MatrixXd& picture, double sigma, PixelMask& defects) {
  const Index rows = picture.rows(), cols = picture.cols();
  if (rows < 3 || cols < 3) return;
  Eigen::MatrixXd beside = Eigen::MatrixXd::Constant(rows, cols, -std::numeric_limits<double>::infinity());
  // Each task writes only its own column of `beside`, so the loop needs no lock.
  tbb::parallel_for(Index{0}, cols, [&](Index j) {
    for (Index i = 0; i < rows; ++i)
      for (Index n = std::max<Index>(j - 1, 0); n <= std::min(j + 1, cols - 1); ++n)
        for (Index m = std::max<Index>(i - 1, 0); m <= std::min(i + 1, rows - 1); ++m)
          if (m != i || n != j) beside(i, j) = std::max(beside(i, j), picture(m, n));
  });
  const GreyLevels lowered = grey_levels_of(picture.cwiseMin(beside));
  // A Gaussian peak centred on a pixel gives the next one this share: for a `narrowest` of 1,
  // 0.61, so a lowered height of 61 stands for 100 and the step is 200.
  const double narrowest = narrowest_share * sigma, kept = std::exp(-1 / (2 * narrowest * narrowest));
  const double step = spike_step * (lowered.high - lowered.median) / kept;
  // Also stops on NaN; with a step of 0, the slightest local peak would be marked.
  if (!(step > 0)) return;
  defects = defects || (picture - beside).array() > step;
}

}  // namespace florvane::picture_defects
