#pragma once

#include "orbenta/mesh3D/Mesh3DStorage.hpp"

namespace orbenta::MeshProcessing3D {

/// Rewrites the `vertices` of the hexahedra of a connected volume storage, so that those that share faces have the same
/// handedness, and that is right-handed unless the elements are then worse. Their faces and flips stay.
void global_orientation_hexes(Mesh3DStorage& storage);

/// The same for a connected `Hexahedral` storage. The first element of each group hands its order on to the others.
void reorder_hex_mesh_propogation(Mesh3DStorage& storage);

}  // namespace orbenta::MeshProcessing3D
