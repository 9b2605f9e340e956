/*
 * Gathers the labelled patches of a mask with their bounds, and widens masks by squares, either
 * ring by ring or by sweeps whose cost does not rise with the reach.
 */
#include "florvane/detection/pixel_patches.hpp"

#include "florvane/detection/candidates.hpp"

namespace florvane::picture_defects {

using Eigen::Index;

std::vector<Patch> patches_of(const PixelMask& mask) {
  const Eigen::MatrixXi labels = label_patches(mask);
  // The largest label is the number of patches; `maxCoeff` needs a non-empty matrix, so an empty
  // mask is caught first.
  std::vector<Patch> patches(static_cast<std::size_t>(labels.size() > 0 ? labels.maxCoeff() : 0));
  for (Index j = 0; j < labels.cols(); ++j)
    for (Index i = 0; i < labels.rows(); ++i) {
      if (labels(i, j) == 0) continue;
      Patch& patch = patches[labels(i, j) - 1];
      const auto row = static_cast<int>(i), column = static_cast<int>(j);
      patch.pixels.push_back({row, column});
      patch.top = std::min(patch.top, row), patch.bottom = std::max(patch.bottom, row);
      patch.left = std::min(patch.left, column), patch.right = std::max(patch.right, column);
    }
  return patches;
}

void grow_by(PixelMask& mask, Index reach) {
  for (Index step = 0; step < reach; ++step) grow(mask, [](Index, Index) { return true; });
}

PixelMask within_square(const PixelMask& mask, Index reach) {
  if (mask.size() == 0 || !mask.any()) return mask;
  const auto along = [reach](const PixelMask& from) {
    PixelMask to = PixelMask::Constant(from.rows(), from.cols(), false);
    for (Index j = 0; j < from.cols(); ++j) {
      // Forwards from each pixel set, and backwards.
      Index last = -reach - 1;
      for (Index i = 0; i < from.rows(); ++i) {
        if (from(i, j)) last = i;
        to(i, j) = i - last <= reach;
      }
      // Too far off to count before a set pixel is met: with 10 rows and a reach of 2, `last` is
      // 12, 3 from row 9.
      last = from.rows() + reach;
      for (Index i = from.rows() - 1; i >= 0; --i) {
        if (from(i, j)) last = i;
        to(i, j) = to(i, j) || last - i <= reach;
      }
    }
    return to;
  };
  // Widening the first result along the other axis fills whole squares, corners included; the
  // second transpose restores the layout.
  return along(along(mask).transpose().eval()).transpose();
}

}  // namespace florvane::picture_defects
