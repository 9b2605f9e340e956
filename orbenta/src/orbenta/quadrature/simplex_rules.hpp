#pragma once

#include "orbenta/quadrature/Quadrature.hpp"

// Rules on the reference simplices. The order is the total degree that is integrated exactly.
// An order outside 1 to `max_simplex_order` leaves the record as it is.

namespace orbenta {

inline constexpr int max_simplex_order = 15;

/// The triangle (0, 0), (1, 0), (0, 1). The weights sum to 1/2.
struct TriQuadrature {
  static void get_quadrature(int order, Quadrature& quad);
};

/// The tetrahedron of the origin and the three unit points. The weights sum to 1/6.
struct TetQuadrature {
  static void get_quadrature(int order, Quadrature& quad);
};

}  // namespace orbenta
