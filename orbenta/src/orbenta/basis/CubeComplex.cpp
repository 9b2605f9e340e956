/*
 * Records how the cubes of a mesh (squares in the plane) touch, and walks from one to the next.
 * Each cube is a grid of three places per axis, and each place holds the global number of a
 * vertex, edge, face or cell. Neighbours may orient their axes differently, so a walk carries a
 * global number across and looks up its place again on the other side.
 */
#include "orbenta/basis/CubeComplex.hpp"

#include <algorithm>

#include "orbenta/autogen/LagrangeElement.hpp"
#include "orbenta/basis/ElementTopology.hpp"
#include "orbenta/basis/MeshNodes.hpp"

namespace orbenta {

CubeComplex::CubeComplex(const Mesh& mesh, const MeshNodes& nodes)
    : dimension_(mesh.dimension()), cubes_(mesh.n_elements()) {
  const LagrangeElement& q2 = LagrangeElement::get(mesh.is_volume() ? Shape::Hexahedron : Shape::Quad, 2);
  for (const auto& node : q2.nodes().rowwise()) {
    GridPlace place{0};
    // Coordinates 0, 0.5 and 1 become 0, 1 and 2. All three are exact in binary, so the cast loses
    // nothing.
    for (int axis = 0; axis < dimension_; ++axis) place = place.with(axis, static_cast<int>(2 * node(axis)));
    q2_places_.push_back(place);
  }
  for (int e = 0; e < mesh.n_elements(); ++e) {
    if (mesh.is_cube(e)) cubes_[e] = describe(mesh, nodes, e);
  }
}

CubeComplex::Cube CubeComplex::describe(const Mesh& mesh, const MeshNodes& nodes, int element) const {
  const ElementTopology topology(mesh, element);
  const bool is_volume = mesh.is_volume();
  Cube cube{};
  // `place` runs through the quadratic nodes in step with the loops: corners, edges (in 3D only),
  // sides, centre. Reordering the loops would put numbers in the wrong places.
  auto place = q2_places_.begin();
  for (int c = 0; c < topology.n_corners(); ++c, ++place) cube.slots[place->index] = topology.vertex(c);
  for (int k = 0; is_volume && k < topology.n_edges(); ++k, ++place) {
    cube.slots[place->index] = nodes.edge_offset() + topology.edge(k);
  }
  for (int s = 0; s < topology.n_sides(); ++s, ++place) {
    const auto [id, other] = topology.side(s);
    // The centre of a side has coordinate 1 on all axes but one, the axis that crosses the side.
    const int axis = outer_axes(*place).front();
    cube.slots[place->index] = (is_volume ? nodes.face_offset() : nodes.edge_offset()) + id;
    // Coordinates 0 and 2 become the indices 0 and 1. A boundary or a neighbour that is not a cube
    // is stored as -1.
    cube.neighbors[axis][place->coordinate(axis) / 2] = other >= 0 && mesh.is_cube(other) ? other : -1;
  }
  cube.slots[place->index] = (is_volume ? nodes.cell_offset() : nodes.face_offset()) + element;
  return cube;
}

std::vector<int> CubeComplex::outer_axes(GridPlace place) const {
  std::vector<int> axes;
  for (int axis = 0; axis < dimension_; ++axis) {
    if (place.coordinate(axis) != 1) axes.push_back(axis);
  }
  return axes;
}

// `slot` must occur in the cube; otherwise the result lies one past the last place.
GridPlace CubeComplex::place_of(int cube, int slot) const {
  const auto& slots = cubes_[cube].slots;
  return {static_cast<int>(std::ranges::find(slots, slot) - slots.begin())};
}

// Each outer axis is one side to cross. The boundary may block one order of crossing and not another.
CubeComplex::Reach CubeComplex::reach(int cube, GridPlace place) const {
  const std::vector<int> axes = outer_axes(place);
  Reach best{slot(cube, place), static_cast<int>(axes.size())};
  for (const int axis : axes) {
    const int next = neighbor(cube, axis, place.coordinate(axis));
    if (next < 0) continue;
    // The centre of the crossed side tells which axis of the next cube leads through it.
    const GridPlace entrance = place_of(next, slot(cube, center().with(axis, place.coordinate(axis))));
    // Setting that axis to 1 moves one step off the shared side, so each call has one outer axis
    // fewer and the recursion ends. With nothing blocked, a corner of a square reaches the centre
    // of the square diagonally across after two crossings.
    const Reach found = reach(next, place_of(next, slot(cube, place)).with(outer_axes(entrance).front(), 1));
    if (found.steps_left < best.steps_left) best = found;
    if (best.steps_left == 0) break;
  }
  return best;
}

CubeComplex::Fan CubeComplex::fan(int cube, GridPlace hinge) const {
  Fan fan{{{cube, hinge}}};
  for (size_t k = 0; k < fan.wings.size(); ++k) {
    // A copy, because push_back below may move the wings. The list grows while the loop runs,
    // until no new cube touches the hinge; around an inner vertex of a regular square grid it ends
    // with four.
    const Wing wing = fan.wings[k];
    for (const int axis : outer_axes(wing.hinge)) {
      const int next = neighbor(wing.cube, axis, wing.hinge.coordinate(axis));
      if (next < 0) {
        fan.is_closed = false;
      } else if (std::ranges::find(fan.wings, next, &Wing::cube) == fan.wings.end()) {
        fan.wings.push_back({next, place_of(next, slot(cube, hinge))});
      }
    }
  }
  return fan;
}

}  // namespace orbenta
