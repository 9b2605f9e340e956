#pragma once

#include <Eigen/Core>
#include <array>
#include <vector>

#include "orbenta/mesh/Shape.hpp"

namespace orbenta {

/// The unit simplex or unit cube of a shape, with the local numbering that the whole library shares.
struct ReferenceCell {
  int dimension;
  bool is_simplex;
  Eigen::MatrixXd corners;                ///< one row per corner
  std::vector<std::array<int, 2>> edges;  ///< first and second corner
  std::vector<std::vector<int>> facets;   ///< the corners of each side, in order around it; in the plane, the edges
};

const ReferenceCell& reference_cell(Shape shape);

}  // namespace orbenta
