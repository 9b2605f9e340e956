#pragma once

#include <string>
#include <string_view>

namespace florvane {

/// Throws std::runtime_error, ending in `remedy`, if this computer has too little memory to analyse a slab of that many
/// tetrahedra in the material `formulation`. It is asked before meshing, which could otherwise run for an hour only to
/// be killed.
void require_memory_for(double tetrahedra, std::string_view remedy,
                        const std::string& formulation = "LinearElasticity");

}  // namespace florvane
