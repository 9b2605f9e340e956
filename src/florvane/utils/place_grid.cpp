/*
 * Turns coordinates into whole square numbers, bounded so that they fit a long long.
 */
#include "florvane/utils/place_grid.hpp"

#include <cmath>

namespace florvane {

std::pair<long long, long long> grid_cell(double x, double y, double size) {
  constexpr double outermost = 1e15;
  const auto index = [&](double coordinate) {
    double cell = std::floor(coordinate / size);
    // Negated so that NaN, for which `<=` is false, is replaced too.
    if (!(std::abs(cell) <= outermost)) cell = std::copysign(outermost, cell);
    return std::llround(cell);
  };
  return {index(x), index(y)};
}

}  // namespace florvane
