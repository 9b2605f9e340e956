#pragma once

#include "geometry/IndexedMesh.hpp"
#include "orbenta/mesh3D/Mesh3DStorage.hpp"

// The essentials of a storage, before its connectivity is built.

namespace orbenta {

/// One element per cell. Faces are numbered as the cells first meet them, and wind into the cell that did.
/// Inverted tetrahedra are turned over.
Mesh3DStorage storage_from_cells(const geometry::IndexedMesh& source);

/// One face per facet.
Mesh3DStorage storage_from_facets(const geometry::IndexedMesh& source);

/// One element bounded by all facets. Its kernel point is the last vertex, if no facet uses that.
Mesh3DStorage storage_from_polyhedron(const geometry::IndexedMesh& source);

}  // namespace orbenta
