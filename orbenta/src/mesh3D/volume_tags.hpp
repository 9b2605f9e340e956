#pragma once

#include "mesh/ElementType.hpp"
#include "mesh3D/Mesh3DStorage.hpp"

namespace orbenta {

/// One tag per element of a connected storage.
std::vector<ElementType> compute_element_tags(const Mesh3DStorage& storage);

}  // namespace orbenta
