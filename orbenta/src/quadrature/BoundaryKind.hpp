#pragma once

namespace orbenta {

/// A side of a triangle, a quad, a tetrahedron or a hexahedron. `ReferenceCell::facets` numbers the sides.
enum class BoundaryKind { tri_edge, quad_edge, tri_face, quad_face };

}  // namespace orbenta
