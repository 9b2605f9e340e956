#pragma once

#include <optional>
#include <string>

#include "geometry/IndexedMesh.hpp"

// The general mesh formats, chosen by the extension in any letter case: ".obj" (vertices and polygons) and ".mesh"
// (Medit, ASCII: triangles, quads, tetrahedra, hexahedra, prisms and pyramids).

namespace orbenta {

/// The facets come unconnected. Logs the reason and returns nothing for another extension or a bad file.
std::optional<geometry::IndexedMesh> load_indexed_mesh(const std::string& path);

/// Writes the vertices, at full precision, and the facets. False for another extension, for a polygon of more than four
/// corners in a Medit file, or if the file could not be written in full.
bool save_facets(const geometry::IndexedMesh& mesh, const std::string& path);

}  // namespace orbenta
