#pragma once

#include "geometry/tetrahedralize.hpp"

namespace geometry {

/// The same mesh, numbered so that neighbours in space lie close together in memory. A mesher scatters them, and every
/// later walk over a large mesh would spend its time waiting for them.
TetMesh renumber_for_locality(TetMesh mesh);

}  // namespace geometry
