#pragma once

#include "orbenta/mesh/Shape.hpp"

namespace orbenta {

/// A side of a triangle, a quad, a tetrahedron or a hexahedron. `ReferenceCell::facets` numbers the sides.
enum class BoundaryKind { tri_edge, quad_edge, tri_face, quad_face };

// The two enumerations run in step.
constexpr BoundaryKind side_of(Shape shape) { return static_cast<BoundaryKind>(shape); }
constexpr Shape shape_behind(BoundaryKind kind) { return static_cast<Shape>(kind); }

static_assert(side_of(Shape::Quad) == BoundaryKind::quad_edge && side_of(Shape::Tetrahedron) == BoundaryKind::tri_face);

}  // namespace orbenta
