#pragma once

namespace orbenta {

/// The kind of an element and the regularity of its neighbourhood, by which the bases are chosen.
/// A "cube" is a quad in a planar mesh and a hexahedron in a volume mesh.
enum class ElementType : int {
  Simplex = 0,
  RegularInteriorCube = 1,
  SimpleSingularInteriorCube = 2,  ///< One irregular vertex (planar) or edge (volume).
  MultiSingularInteriorCube = 3,
  RegularBoundaryCube = 4,
  SimpleSingularBoundaryCube = 5,
  MultiSingularBoundaryCube = 6,  ///< Volume meshes only.
  InterfaceCube = 7,              ///< Touches an element that is not a cube.
  InteriorPolytope = 8,
  BoundaryPolytope = 9,
  Undefined = 10,
};

}  // namespace orbenta
