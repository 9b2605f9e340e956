#pragma once

#include "orbenta/mesh/ElementType.hpp"
#include "orbenta/mesh3D/Mesh3DStorage.hpp"

namespace orbenta {

/// One tag per element of a connected storage.
std::vector<ElementType> compute_element_tags(const Mesh3DStorage& storage);

}  // namespace orbenta
