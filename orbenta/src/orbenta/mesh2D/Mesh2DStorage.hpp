#pragma once

#include <span>
#include <vector>

#include "geometry/IndexedMesh.hpp"

namespace orbenta {

/// The facets of a planar mesh, with what `Navigation::prepare_mesh` derives from them.
struct Mesh2DStorage {
  geometry::IndexedMesh mesh;
  std::vector<int> edge_id;  ///< Per corner, the edge to the next corner of its facet.
  std::vector<bool> boundary_edge;
  std::vector<bool> boundary_vertex;

  /// Entry k joins the corners k and k + 1.
  std::span<const int> facet_edges(int facet) const {
    return std::span(edge_id).subspan(mesh.first_corner(facet), mesh.facet_size(facet));
  }
};

}  // namespace orbenta
