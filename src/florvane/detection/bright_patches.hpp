#pragma once

#include <Eigen/Core>

#include <cmath>
#include <optional>

namespace florvane {

/// A patch of light a few spacings wide that lies far above the background between the markers around it, as dirt
/// out of focus or a reflection lays over the gel: in tiles of 12 `sigma`, the darkest fiftieth of the pixels, which
/// lie between the markers, against the median of the same over the tiles three and four sides away. Its `height` is
/// over the markers' height, the median over the tiles of their brightest hundredth above their darkest fiftieth.
struct BrightPatch {
  Eigen::Vector2d place;  ///< The middle of the brightest tile, in the frame of the point mesh.
  double height;          ///< Above the background around it, in markers' heights.
  double background;      ///< Its own background, in grey levels.
  int tiles;              ///< The tiles that lie as far above their surroundings as half of `height`.
  double tile_side;       ///< In pixels, as the step from one tile to the next.
  double tile_step;
  /// About how far across the patch reaches, in pixels.
  double extent() const { return tile_side + tile_step * (std::sqrt(static_cast<double>(tiles)) - 1); }
};

/// The brightest such patch of `image` (laid out as `read_image` delivers it) for markers of width `sigma`; none if the
/// picture holds too few tiles to tell a patch from its surroundings, or the markers show no height.
std::optional<BrightPatch> brightest_patch(const Eigen::MatrixXd& image, double sigma);

}  // namespace florvane
