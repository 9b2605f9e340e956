#pragma once

#include <Eigen/Core>
#include <vector>

#include "florvane/State.hpp"

namespace florvane::test {

/// A parallelogram of lattice sites, 10 pixels apart. Lengths are in spacings.
struct LatticeRecipe {
  int columns = 30;
  int rows = 30;
  double jitter = 0;  ///< Standard deviation of the noise in x and y.
  double pull = 0;    ///< Peak of a pull towards the middle, of width 4.
  int missing = 0;    ///< Markers left out anywhere.
  int strays = 0;     ///< Points added between the sites.
  std::vector<Eigen::Vector2i> holes = {};
  bool turned = true;  ///< By a random angle.
};

struct Lattice {
  static constexpr double spacing = 10;

  LatticeRecipe recipe;
  Eigen::MatrixXd points;             ///< n x 3, shuffled.
  std::vector<Eigen::Vector2i> site;  ///< Column and row of each point; (-9, -9) for a stray.
  Eigen::MatrixXd hole_positions;

  /// How many rings a site lies inside the border; negative for a stray.
  int depth(const Eigen::Vector2i& at) const;
};

Lattice make_lattice(const LatticeRecipe& recipe, unsigned seed);

/// A state that has detected exactly these points (n x 3).
State state_with_points(const Eigen::MatrixXd& points);

/// The row of `points` that is nearest to (x, y).
int nearest_point(const Eigen::MatrixXd& points, double x, double y);

}  // namespace florvane::test
