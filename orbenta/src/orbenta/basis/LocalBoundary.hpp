#pragma once

#include <array>

#include "orbenta/quadrature/BoundaryKind.hpp"

namespace orbenta {

/// The sides of one element that lie on the boundary of the mesh: edges in the plane, faces in a volume.
struct LocalBoundary {
  LocalBoundary(int element_id, BoundaryKind side_kind) : element(element_id), kind(side_kind) {}

  void add(int global_id, int local_id) {
    global_ids.at(count) = global_id;
    local_ids.at(count) = local_id;
    ++count;
  }

  std::array<int, 6> global_ids = {-1, -1, -1, -1, -1, -1};  ///< edge or face ids of the mesh
  std::array<int, 6> local_ids = {-1, -1, -1, -1, -1, -1};   ///< their numbers in `ReferenceCell::facets`
  int element;
  BoundaryKind kind;
  int count = 0;  ///< slots in use
};

}  // namespace orbenta
