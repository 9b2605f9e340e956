#pragma once

#include <vector>

#include "orbenta/utils/types.hpp"

namespace orbenta {

/// The share of one global node in a local basis.
struct Local2Global {
  int index;         ///< of the global node
  double weight;     ///< 1 for a plain nodal basis
  RowVectorNd node;  ///< position of the global node
};

/// Ties one local function of an element to the global nodes.
///
/// In a field with global coefficients U, the function's coefficient is the sum of `weight * U[index]` over
/// `local_to_global`. A nodal basis has one entry. A constrained one has several, and may name an index twice.
struct Basis {
  std::vector<Local2Global> local_to_global;
  int local_index = -1;
  int order = -1;  ///< polynomial order; -2 on polygons and polyhedra

  /// Makes this the nodal basis of one global node.
  void init(int basis_order, int global_index, int index_in_element, const RowVectorNd& node) {
    order = basis_order;
    local_index = index_in_element;
    local_to_global.assign(1, {global_index, 1.0, node});
  }
};

}  // namespace orbenta
