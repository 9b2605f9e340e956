#pragma once

#include <memory>
#include <string>

#include "geometry/IndexedMesh.hpp"
#include "orbenta/mesh/Mesh.hpp"

/// The one place that chooses between the planar and the volume mesh.
namespace orbenta {

/// A `Mesh2D` if `source` has no cells and is less than 1e-5 thick in z, otherwise a `Mesh3D`.
/// Logs an error and returns null if `source` is not a usable mesh.
std::unique_ptr<Mesh> create_mesh(const geometry::IndexedMesh& source);

/// Reads a ".hybrid", ".msh" (Gmsh 2, ASCII), ".obj" or ".mesh" (Medit, ASCII) file, in any letter case.
/// `force_linear_geometry` drops the curvature of Gmsh elements. Logs an error and returns null on failure.
std::unique_ptr<Mesh> create_mesh(const std::string& path, bool force_linear_geometry = false);

}  // namespace orbenta
