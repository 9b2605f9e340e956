#pragma once

#include <vector>

#include "geometry/IndexedMesh.hpp"
#include "orbenta/mesh3D/Mesh3D.hpp"

namespace orbenta {

/// The connected surface of each polytope of `mesh`, in the order of the cells, wound as the navigation walks it. Its
/// last vertex is the kernel point. With `triangulated`, each face is fanned around its barycenter.
std::vector<geometry::IndexedMesh> extract_polyhedra(const Mesh3D& mesh, bool triangulated = false);

}  // namespace orbenta
