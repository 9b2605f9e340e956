#pragma once

#include <array>
#include <vector>

namespace orbenta {

class Mesh;
class MeshNodes;

/// A place x + 3y + 9z of the 3 x 3 (x 3) grid over a quad or hexahedron. A coordinate is 0 on the low side, 2 on the
/// high side and 1 in between, so the places stand for the element's corners, edges, faces and centre.
struct GridPlace {
  int index;

  int coordinate(int axis) const { return index / stride[axis] % 3; }
  GridPlace with(int axis, int value) const { return {index + (value - coordinate(axis)) * stride[axis]}; }

  static constexpr std::array stride = {1, 3, 9};
};

/// The quads or hexahedra of a mesh and how they adjoin. Vertices, edges, faces and cells are all named by their slot
/// in a `MeshNodes` with one node for each, which lets one walk serve planar and volume meshes.
class CubeComplex {
 public:
  CubeComplex(const Mesh& mesh, const MeshNodes& nodes);

  int dimension() const { return dimension_; }
  int n_places() const { return static_cast<int>(q2_places_.size()); }
  GridPlace center() const { return {n_places() / 2}; }

  /// Where a local node of the quadratic Lagrange element lies.
  GridPlace q2_place(int node) const { return q2_places_[node]; }

  /// The axes along which a place lies on a side.
  std::vector<int> outer_axes(GridPlace place) const;

  int slot(int cube, GridPlace place) const { return cubes_[cube].slots[place.index]; }

  /// The cube across the low (0) or high (2) side along an axis; -1 for the boundary or a polytope.
  int neighbor(int cube, int axis, int end) const { return cubes_[cube].neighbors[axis][end / 2]; }

  /// The slot of the cube that lies in the direction of `place`. Where cubes end on the way, it is that of the last
  /// face, edge or vertex that can be reached.
  int slot_beyond(int cube, GridPlace place) const { return reach(cube, place).slot; }

  /// A cube around a hinge (a vertex in the plane, an edge in a volume), and the place of the hinge in it.
  struct Wing {
    int cube;
    GridPlace hinge;
  };
  struct Fan {
    std::vector<Wing> wings;
    bool is_closed = true;  ///< neither the boundary nor a polytope interrupts it
  };
  /// The cubes around the hinge at a place with two outer axes, `cube` first.
  Fan fan(int cube, GridPlace hinge) const;

  /// The place in `cube` of one of its slots.
  GridPlace place_of(int cube, int slot) const;

 private:
  struct Cube {
    std::array<int, 27> slots;
    std::array<std::array<int, 2>, 3> neighbors;
  };
  struct Reach {
    int slot, steps_left;
  };

  Cube describe(const Mesh& mesh, const MeshNodes& nodes, int element) const;
  Reach reach(int cube, GridPlace place) const;

  int dimension_;
  std::vector<GridPlace> q2_places_;
  std::vector<Cube> cubes_;  ///< by element id
};

}  // namespace orbenta
