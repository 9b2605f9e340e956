/*
 * Keeps the geometry and local numbering of the four reference cells in one constant table, built
 * at the first call and shared by reference.
 */
#include "orbenta/autogen/ReferenceCell.hpp"

namespace orbenta {

// The numeric value of `shape` picks the entry, so the table must follow the order of the enum.
// Edges and facets name rows of `corners`. Their order and direction also fix the node numbering
// in LagrangeElement: the triangle's edge {2, 0} numbers its inner nodes from corner 2 towards
// corner 0.
const ReferenceCell& reference_cell(Shape shape) {
  // clang-format off
  static const std::array<ReferenceCell, 4> cells = {{
      {.dimension = 2, .is_simplex = true,
       .corners = Eigen::MatrixXd{{0, 0}, {1, 0}, {0, 1}},
       .edges = {{0, 1}, {1, 2}, {2, 0}},
       .facets = {{0, 1}, {1, 2}, {2, 0}}},

      {.dimension = 2, .is_simplex = false,
       .corners = Eigen::MatrixXd{{0, 0}, {1, 0}, {1, 1}, {0, 1}},
       .edges = {{0, 1}, {1, 2}, {2, 3}, {3, 0}},
       .facets = {{0, 1}, {1, 2}, {2, 3}, {3, 0}}},

      {.dimension = 3, .is_simplex = true,
       .corners = Eigen::MatrixXd{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
       .edges = {{0, 1}, {1, 2}, {2, 0}, {0, 3}, {1, 3}, {2, 3}},
       .facets = {{0, 1, 2}, {0, 1, 3}, {1, 2, 3}, {2, 0, 3}}},

      {.dimension = 3, .is_simplex = false,
       .corners = Eigen::MatrixXd{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                  {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}},
       .edges = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 4}, {1, 5}, {2, 6}, {3, 7}, {4, 5}, {5, 6}, {6, 7}, {7, 4}},
       .facets = {{0, 3, 7, 4}, {1, 2, 6, 5}, {0, 1, 5, 4}, {3, 2, 6, 7}, {0, 1, 2, 3}, {4, 5, 6, 7}}},
  }};
  // clang-format on
  return cells[static_cast<int>(shape)];
}

}  // namespace orbenta
