#pragma once

#include <optional>
#include <string>

#include "orbenta/mesh3D/Mesh3DStorage.hpp"

// The ".hybrid" text format. Ids count from 0.
//
//   vertices faces 3*elements
//   x y z                            per vertex
//   n v1 ... vn                      per face
//   n f1 ... fn  n flip1 ... flipn   per element
//   hex                              per element, 0 or 1
//   KERNEL elements                  optional, with the next
//   x y z                            per element

namespace orbenta {

/// The essentials of a storage, before its connectivity is built. An element's kernel point is its barycenter, unless
/// that does not see all of the element and the file's point does. Logs the reason and returns nothing for a bad file.
std::optional<Mesh3DStorage> read_hybrid(const std::string& path);

/// Writes all vertices, the selected elements and their faces. False if the file could not be written in full.
bool write_hybrid(const Mesh3DStorage& storage, const std::vector<bool>& selected, const std::string& path);

}  // namespace orbenta
