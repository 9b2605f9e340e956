#pragma once

#include <vector>

#include "geometry/IndexedMesh.hpp"

namespace orbenta {

/// The facets of a planar mesh, with what `Navigation::prepare_mesh` derives from them.
struct Mesh2DStorage {
  geometry::IndexedMesh mesh;
  std::vector<int> edge_id;  ///< Per corner, the edge to the next corner of its facet.
  std::vector<bool> boundary_edge;
  std::vector<bool> boundary_vertex;
};

}  // namespace orbenta
