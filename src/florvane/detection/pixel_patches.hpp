#pragma once

// The patches of pixels that the finders of a picture's defects gather, and how they grow them.

#include <Eigen/Core>

#include <algorithm>
#include <limits>
#include <vector>

#include "florvane/detection/candidates.hpp"
#include "florvane/detection/spot_maps.hpp"

namespace florvane::picture_defects {

/// The pixels of a patch, by its label from 1, with the bounds of each.
struct Patch {
  std::vector<Pixel> pixels;
  int top = std::numeric_limits<int>::max(), bottom = -1, left = std::numeric_limits<int>::max(), right = -1;
  int height() const { return bottom - top + 1; }
  int width() const { return right - left + 1; }
};
std::vector<Patch> patches_of(const PixelMask& mask);

/// Adds to `mask` the pixels beside it, along the rows, the columns and the diagonals, for which `joins` holds.
template <class Joins>
void grow(PixelMask& mask, Joins joins) {
  const PixelMask seed = mask;
  for (Eigen::Index j = 0; j < mask.cols(); ++j)
    for (Eigen::Index i = 0; i < mask.rows(); ++i) {
      if (!seed(i, j)) continue;
      for (Eigen::Index n = std::max<Eigen::Index>(j - 1, 0); n <= std::min(j + 1, mask.cols() - 1); ++n)
        for (Eigen::Index m = std::max<Eigen::Index>(i - 1, 0); m <= std::min(i + 1, mask.rows() - 1); ++m)
          if (!mask(m, n) && joins(m, n)) mask(m, n) = true;
    }
}

/// Adds to `mask` the pixels within `reach` of it along the rows and the columns, and the diagonals.
void grow_by(PixelMask& mask, Eigen::Index reach);

/// The pixels within `reach` of `mask` along the rows and the columns, both at once: the squares of side 2 `reach` + 1
/// about its pixels. Empty if `mask` is.
PixelMask within_square(const PixelMask& mask, Eigen::Index reach);

}  // namespace florvane::picture_defects
