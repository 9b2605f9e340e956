#pragma once

#include <map>
#include <vector>

namespace orbenta {

/// What a polygon or polyhedron finds across one of its sides.
struct InterfaceData {
  std::vector<int> local_bases;  ///< the neighbour's bases that do not vanish on the side, by local index
};

/// Keyed by the id of the shared edge (planar mesh) or face (volume mesh).
using InterfaceMap = std::map<int, InterfaceData>;

}  // namespace orbenta
