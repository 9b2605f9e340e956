#pragma once

#include <Eigen/Core>
#include <vector>

#include "florvane/detection/spot_maps.hpp"

namespace florvane {

struct Pixel {
  int row, column;
};

/// The pixels at which a spot is worth fitting.
struct Candidates {
  std::vector<Pixel> pixels;  ///< Column by column, and down each column.
  /// 0 on the background; elsewhere the number, from 1, of the 4-connected patch of spot-like pixels.
  Eigen::MatrixXi labels;
};

/// The grey level that best splits a picture, which must not be constant, into dark and bright. Its histogram spans at
/// most five times the grey levels of all but the darkest and the brightest thousandth of the pixels, so that a few hot
/// or dead pixels cannot crowd the others into a few of its bins.
double otsu_threshold(const Eigen::MatrixXd& picture);

/// The strict local maxima of the response that are significant and brighter than `threshold`, and all others that
/// respond at least as strongly as the weakest of those.
Candidates find_candidates(const Eigen::MatrixXd& picture, const SpotMaps& maps, double sigma, double threshold);

}  // namespace florvane
