#pragma once

#include <memory>

#include "geometry/IndexedMesh.hpp"
#include "orbenta/mesh/Mesh.hpp"
#include "orbenta/mesh/Shape.hpp"

namespace orbenta::test {

using orbenta::Shape;

struct GridOptions {
  /// Moves each coordinate of each inner vertex at random by up to this fraction of a cell. Up to 0.15 no element
  /// turns over.
  double distortion = 0;
  /// Renumbers vertices and elements, and lists the corners of each element in a random rotation or reflection.
  bool shuffled = false;
  unsigned seed = 1;
};

/// The unit square or cube with `n` cells along each side. Triangles halve a cell along its diagonal (0,0)-(1,1), and
/// six tetrahedra surround its diagonal (0,0,0)-(1,1,1). Unless shuffled, x runs fastest in the vertex and cell numbers
/// and all elements are positively oriented.
geometry::IndexedMesh grid(Shape shape, int n, const GridOptions& options = {});

/// A `Mesh2D` or `Mesh3D` with the boundary ids of its box: 1, 2, 5 at the smallest x, y, z and 3, 4, 6 at the largest.
/// Throws if `source` is refused.
std::unique_ptr<Mesh> load(const geometry::IndexedMesh& source);

inline std::unique_ptr<Mesh> grid_mesh(Shape shape, int n, const GridOptions& options = {}) {
  return load(grid(shape, n, options));
}

}  // namespace orbenta::test
