#pragma once

#include <Eigen/Core>

namespace render {

enum class ColorMap { inferno, jet, magma, parula, plasma, viridis };

/// The colour at `position`, which is clamped to the range 0 to 1. NaN counts as 0.
Eigen::RowVector3d color_at(ColorMap map, double position);

struct ColorScale {
  Eigen::MatrixXd colors;  ///< One row per value.
  double min = 0;
  double max = 0;
};

/// Spreads the map from the smallest to the largest finite value. Values that are all equal get its first colour.
ColorScale apply_color_map(ColorMap map, const Eigen::VectorXd& values);

}  // namespace render
