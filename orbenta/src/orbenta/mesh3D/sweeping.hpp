#pragma once

#include "orbenta/mesh3D/Mesh3DStorage.hpp"

namespace orbenta::MeshProcessing3D {

/// Extrudes a connected surface storage along `axis` (0 to 2) into equal layers of prisms, which are hexahedra over
/// quads. A bad argument is logged and leaves `volume` alone.
void straight_sweeping(const Mesh3DStorage& surface, int axis, double height, int layers, Mesh3DStorage& volume);

}  // namespace orbenta::MeshProcessing3D
