#pragma once

#include "orbenta/mesh/ElementType.hpp"
#include "orbenta/mesh2D/Mesh2DStorage.hpp"

namespace orbenta {

/// One tag per facet of a prepared mesh. A quad that is an `InteriorPolytope` in `previous` stays one, and counts as a
/// polygon for its neighbours.
std::vector<ElementType> compute_element_tags(const Mesh2DStorage& storage, std::vector<ElementType> previous = {});

}  // namespace orbenta
