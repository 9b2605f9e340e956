#pragma once

#include "orbenta/quadrature/Quadrature.hpp"

// Gauss-Legendre rules on [0, 1]^d. The order counts the points along each axis, so order n is exact to degree
// 2n - 1 in each coordinate. The first coordinate varies fastest and the weights sum to 1.
// An order outside 1 to `max_gauss_order` gives a rule without points.

namespace orbenta {

inline constexpr int max_gauss_order = 64;

struct LineQuadrature {
  static void get_quadrature(int order, Quadrature& quad);
};

struct QuadQuadrature {
  static void get_quadrature(int order, Quadrature& quad);
};

struct HexQuadrature {
  static void get_quadrature(int order, Quadrature& quad);
};

}  // namespace orbenta
