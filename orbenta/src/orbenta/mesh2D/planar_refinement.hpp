#pragma once

#include "orbenta/mesh2D/Mesh2DStorage.hpp"
#include "orbenta/mesh2D/polygon_splits.hpp"

// One level of uniform refinement of a prepared mesh. Every edge gains its midpoint; old vertices keep their ids.

namespace orbenta {

/// Triangle f becomes the triangles 4f to 4f + 2 at its corners and 4f + 3 in its middle.
geometry::IndexedMesh refine_triangle_mesh(const Mesh2DStorage& coarse);

/// Triangles and quads split into four. Their children come first, then what `split` makes of each larger polygon with
/// its midpoints inserted.
geometry::IndexedMesh refine_polygonal_mesh(const Mesh2DStorage& coarse, const Polygons::SplitFunction& split);

}  // namespace orbenta
