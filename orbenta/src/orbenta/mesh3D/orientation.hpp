#pragma once

#include "orbenta/mesh3D/Mesh3DStorage.hpp"

// All but `pyramid_volume` need the connectivity.

namespace orbenta::MeshProcessing3D {

/// The volume between `apex` and a face fanned around its barycenter; positive if the cycle winds counter-clockwise
/// seen from the side away from `apex`.
double pyramid_volume(const Mesh3DStorage& storage, const Face& face, const Eigen::Vector3d& apex);

/// Reverses face cycles until each connected piece of a surface winds one way and encloses a positive volume.
/// The faces' `edges` are stale afterwards.
void orient_surface_mesh(Mesh3DStorage& storage);

/// Sets every element's `face_flips` and winds the boundary faces away from their elements, in cavities too.
/// The faces' `edges` are stale afterwards.
void orient_volume_mesh(Mesh3DStorage& storage);

/// Sets from the geometry the `face_flips` that a file or a mirrored cell has left unusable: those of an element that
/// contradict each other, and those of a tetrahedron that is inside out. No face changes.
void repair_face_flips(Mesh3DStorage& storage);

/// Completes a freshly built volume storage: connected and oriented.
void connect_and_orient(Mesh3DStorage& storage);

}  // namespace orbenta::MeshProcessing3D
