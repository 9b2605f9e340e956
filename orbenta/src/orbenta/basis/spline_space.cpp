/*
 * Builds a space in which cubes on suitable parts of a mesh carry quadratic splines and the other
 * cubes carry quadratic Lagrange elements. `SplineSpace` does this in its constructor, in two
 * passes: the splines, then the Lagrange elements. A Lagrange node on a vertex, edge or face that
 * a spline cube also has gets no id of its own but takes the spline's value there, which ties both
 * kinds together. Control nodes of splines have the lower ids, and Lagrange nodes follow.
 * Polytopes keep an empty record, and the sides where they meet cubes are listed last.
 */
#include "orbenta/basis/spline_space.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <stdexcept>

#include "orbenta/basis/CubeComplex.hpp"
#include "orbenta/basis/MeshNodes.hpp"
#include "orbenta/basis/QuadraticBSpline.hpp"
#include "orbenta/basis/space_building.hpp"

namespace orbenta {
namespace {

/// Per axis, whether the cubes end at the low and at the high side of an element.
using ClosedSides = std::array<std::array<bool, 2>, 3>;

/// The knots of spline k of the three that cover [0, 1]: uniform, but clamped at a closed side.
QuadraticBSpline::Knots knots(int k, std::array<bool, 2> closed) {
  QuadraticBSpline::Knots knots;
  // Spline 1 has knots -1, 0, 1, 2 between open sides and 0, 0, 1, 1 between closed ones. Spline 0
  // changes from -2, -1, 0, 1 to 0, 0, 0, 1 if the low side is closed.
  for (int i = 0; i < 4; ++i) knots[i] = std::clamp(k + i - 2, closed[0] ? 0 : -2, closed[1] ? 1 : 3);
  return knots;
}

template <int Dim>
class SplineFunctions final : public ShapeFunctions {
 public:
  explicit SplineFunctions(const ClosedSides& closed) {
    for (int i = 0; i < std::ssize(splines_); ++i) {
      std::array<QuadraticBSpline::Knots, Dim> all;
      for (int axis = 0; axis < Dim; ++axis) all[axis] = knots(GridPlace{i}.coordinate(axis), closed[axis]);
      splines_[i].init(all);
    }
  }

  void evaluate_values(const Eigen::MatrixXd& uv, std::vector<AssemblyValues>& out) const override {
    out.resize(splines_.size());
    for (size_t i = 0; i < splines_.size(); ++i) splines_[i].interpolate(uv, out[i].values);
  }

  void evaluate_gradients(const Eigen::MatrixXd& uv, std::vector<AssemblyValues>& out) const override {
    out.resize(splines_.size());
    for (size_t i = 0; i < splines_.size(); ++i) splines_[i].derivative(uv, out[i].reference_gradients);
  }

 private:
  std::array<TensorBSpline<Dim>, Dim == 2 ? 9 : 27> splines_;
};

/// The splines whose place lies on a side. On a closed side all others vanish.
std::vector<int> splines_on_side(const ElementTopology& element, int side_id) {
  const ReferenceCell& cell = element.cell();
  const Eigen::MatrixXd corners = cell.corners(cell.facets[element.local_side(side_id)], Eigen::all);
  // Finds the axis on which all corners of the side agree. Places count from 0 to 2 where
  // reference coordinates run from 0 to 1, so the side x = 1 collects the places with first
  // coordinate 2.
  int axis = 0;
  while (corners.col(axis).minCoeff() != corners.col(axis).maxCoeff()) ++axis;

  std::vector<int> splines;
  for (int i = 0; i < (cell.dimension == 2 ? 9 : 27); ++i) {
    if (GridPlace{i}.coordinate(axis) == 2 * corners(0, axis)) splines.push_back(i);
  }
  return splines;
}

/// One entry per global node, in order of first appearance.
std::vector<Local2Global> sum_repeats(const std::vector<Local2Global>& entries) {
  std::vector<Local2Global> sums;
  for (const Local2Global& entry : entries) {
    const auto sum = std::ranges::find(sums, entry.index, &Local2Global::index);
    if (sum == sums.end()) {
      sums.push_back(entry);
    } else {
      sum->weight += entry.weight;
    }
  }
  // Small weights go only after everything is summed, because a partial sum may pass through zero.
  std::erase_if(sums, [](const Local2Global& sum) { return std::abs(sum.weight) < 1e-10; });
  return sums;
}

/// The local nodes of the quadratic Lagrange element, in the order in which new ones are numbered.
std::vector<int> q2_numbering_order(int dimension) {
  // The order affects only the ids of new nodes. Each local index occurs once, so `add_q2`
  // completes every basis.
  if (dimension == 2) return {4, 0, 5, 1, 6, 2, 7, 3, 8};
  return {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 25, 24, 21, 20, 23, 22, 26};
}

class SplineSpace {
 public:
  SplineSpace(const Mesh& mesh, int quadrature_order)
      : mesh_(mesh),
        quadrature_order_(quadrature_order),
        control_nodes_(mesh, false, 1, 1, 1),
        q2_nodes_(mesh, false, 1, 1, 1),
        cubes_(mesh, control_nodes_),
        spline_at_slot_(control_nodes_.cell_offset() + mesh.n_cells(), -1),
        records_(mesh.n_elements()) {
    // Two passes are needed: `add_q2` reads finished spline records, and its ids start after the
    // final number of control nodes.
    std::vector<int> others;
    for (int e = 0; e < mesh.n_elements(); ++e) {
      if (mesh.is_spline_compatible(e) && !is_at_inner_corner(e)) {
        add_spline({mesh, e});
      } else if (mesh.is_cube(e)) {
        others.push_back(e);
      }
    }
    for (const int e : others) add_q2({mesh, e});
  }

  int n_nodes() const { return control_nodes_.n_nodes() + q2_nodes_.n_nodes(); }
  std::vector<ElementBases>& records() { return records_; }
  std::vector<LocalBoundary>& boundary() { return boundary_; }

 private:
  std::vector<GridPlace> hinges() const {
    std::vector<GridPlace> places;
    for (int node = 0; node < cubes_.n_places(); ++node) {
      // Two outer axes mean a corner of a quad or an edge of a hexahedron; a corner of a
      // hexahedron has three.
      if (cubes_.outer_axes(cubes_.q2_place(node)).size() == 2) places.push_back(cubes_.q2_place(node));
    }
    return places;
  }

  /// Where the cubes turn around an end of theirs, some would clamp their knots and others not, and so disagree.
  bool is_at_inner_corner(int cube) const {
    return std::ranges::any_of(hinges(), [&](GridPlace hinge) {
      const CubeComplex::Fan fan = cubes_.fan(cube, hinge);
      // Three quads around the inner corner of an L form an open fan of 3 and become Lagrange
      // elements. Two quads side by side on a straight boundary remain splines.
      return !fan.is_closed && fan.wings.size() > 2;
    });
  }

  void add_spline(const ElementTopology& element) {
    const int e = element.element();
    ElementBases& record = records_[e];
    record.shape_functions = spline_functions(e);
    record.quadrature = shared_rule(element.shape(), quadrature_order_);
    // Captures the id alone and not `this`, because the record outlives this object.
    record.primitive_local_nodes = [e](int side_id, const Mesh& mesh) { return splines_on_side({mesh, e}, side_id); };

    record.bases.resize(cubes_.n_places());
    for (int i = 0; i < cubes_.n_places(); ++i) {
      record.bases[i] = {{control_node(e, {i}, 1)}, i, 2};
      // A later cube overwrites an earlier one, so a shared slot names the last spline cube that
      // has it.
      spline_at_slot_[cubes_.slot(e, {i})] = e;
    }
    // Must follow the loop above, since it replaces the single control node of some bases.
    for (const GridPlace hinge : hinges()) blend_if_irregular(e, hinge);
    record_boundary(element, boundary_);
  }

  std::shared_ptr<const ShapeFunctions> spline_functions(int cube) {
    ClosedSides closed = {};
    for (int axis = 0; axis < cubes_.dimension(); ++axis) {
      closed[axis] = {cubes_.neighbor(cube, axis, 0) < 0, cubes_.neighbor(cube, axis, 2) < 0};
    }
    // Cubes with the same closed sides share one object. In a planar mesh the third axis stays
    // open in every key.
    std::shared_ptr<const ShapeFunctions>& functions = functions_[closed];
    if (!functions && mesh_.is_volume()) functions = std::make_shared<SplineFunctions<3>>(closed);
    if (!functions) functions = std::make_shared<SplineFunctions<2>>(closed);
    return functions;
  }

  Local2Global control_node(int cube, GridPlace place, double weight) {
    // The first request creates the node, so the order of these calls decides the numbering.
    const int node = control_nodes_.node_id_from_primitive(cubes_.slot_beyond(cube, place));
    return {node, weight, control_nodes_.node_position(node)};
  }

  /// A hinge with n cubes in place of four has no cube diagonally across. The splines there get the coefficient that
  /// makes the mean of their four control values, which is the value on the hinge, the mean of all n.
  void blend_if_irregular(int cube, GridPlace hinge) {
    const CubeComplex::Fan fan = cubes_.fan(cube, hinge);
    if (!fan.is_closed || fan.wings.size() == 4) return;
    const std::vector<int> axes = cubes_.outer_axes(hinge);
    const int a = axes[0], b = axes[1];

    for (Basis& basis : records_[cube].bases) {
      const GridPlace place{basis.local_index};
      // One basis of a quad passes, and three of a hexahedron, one for each place along the edge.
      if (place.coordinate(a) != hinge.coordinate(a) || place.coordinate(b) != hinge.coordinate(b)) continue;
      // With control values c0, c1, c2 around the hinge and c3 for the missing one, (c0 + c1 + c2
      // + c3) / 4 must equal the sum over all n divided by n. So c3 is 4/n times that sum, minus
      // c0, c1 and c2.
      std::vector<Local2Global> entries = {control_node(cube, place.with(a, 1).with(b, 1), -1),
                                           control_node(cube, place.with(b, 1), -1),
                                           control_node(cube, place.with(a, 1), -1)};
      for (const CubeComplex::Wing& wing : fan.wings) {
        // Cubes may have their axes turned against each other, so the place is looked up again in
        // the wing's own grid. Only the two axes across the hinge are then set to the middle; the
        // position along an edge stays.
        GridPlace level = cubes_.place_of(wing.cube, cubes_.slot(cube, place));
        for (const int axis : cubes_.outer_axes(wing.hinge)) level = level.with(axis, 1);
        entries.push_back(control_node(wing.cube, level, 4.0 / static_cast<double>(fan.wings.size())));
      }
      // The three cubes with -1 occur again in the fan. For n = 5 they end with 4/5 - 1 = -1/5
      // each and the other two with 4/5, which sums to 1; for n = 3 all have 1/3.
      basis.local_to_global = sum_repeats(entries);
    }
  }

  /// All splines must have been added.
  void add_q2(const ElementTopology& element) {
    ElementBases& record = records_[element.element()];
    record = lagrange_record(element, 2, quadrature_order_);
    for (const int local : q2_numbering_order(cubes_.dimension())) {
      const int slot = cubes_.slot(element.element(), cubes_.q2_place(local));
      if (const int spline = spline_at_slot_[slot]; spline >= 0) {
        // At a corner away from closed sides, four splines have the value 1/2 * 1/2 = 1/4 and the
        // rest vanish. Entries can repeat where the spline's bases are blended, hence the summing.
        record.bases[local].local_to_global = sum_repeats(value_at(records_[spline], reference_point(spline, slot)));
      } else {
        const int node = q2_nodes_.node_id_from_primitive(slot);
        record.bases[local].init(2, control_nodes_.n_nodes() + node, local, q2_nodes_.node_position(node));
      }
    }
    record_boundary(element, boundary_);
  }

  Eigen::RowVectorXd reference_point(int cube, int slot) const {
    const GridPlace place = cubes_.place_of(cube, slot);
    Eigen::RowVectorXd point(cubes_.dimension());
    // Places 0, 1 and 2 become 0, 0.5 and 1.
    for (int axis = 0; axis < point.size(); ++axis) point(axis) = place.coordinate(axis) / 2.0;
    return point;
  }

  const Mesh& mesh_;
  int quadrature_order_;
  // `control_nodes_` must be declared before `cubes_` and `spline_at_slot_`, whose initializers
  // use it. Both node sets have one slot per primitive, so a slot means the same primitive in
  // either.
  MeshNodes control_nodes_, q2_nodes_;
  CubeComplex cubes_;
  std::vector<int> spline_at_slot_;  ///< a spline element that has this vertex, edge or face; -1 for none
  std::map<ClosedSides, std::shared_ptr<const ShapeFunctions>> functions_;
  std::vector<ElementBases> records_;
  std::vector<LocalBoundary> boundary_;
};

void record_interfaces(const Mesh& mesh, const std::vector<ElementBases>& bases, InterfaceMap& interfaces) {
  for (int e = 0; e < mesh.n_elements(); ++e) {
    if (!mesh.is_polytope(e)) continue;
    for (const PolytopeSide& side : polytope_sides(mesh, e)) {
      if (side.neighbor < 0 || !mesh.is_cube(side.neighbor)) continue;
      // Works for both kinds of cube, since each record brings its own function for the nodes of a
      // side.
      interfaces[side.id] = {bases[side.neighbor].primitive_local_nodes(side.id, mesh)};
      std::ranges::sort(interfaces[side.id].local_bases);
    }
  }
}

}  // namespace

int build_spline_space(const Mesh& mesh, int quadrature_order, std::vector<ElementBases>& bases,
                       std::vector<LocalBoundary>& local_boundary, InterfaceMap& interfaces) {
  // Checked before anything is built, so a mesh with a simplex leaves the outputs as they were.
  for (int e = 0; e < mesh.n_elements(); ++e) {
    if (mesh.is_simplex(e)) {
      throw std::invalid_argument(fmt::format("[SplineBasis] Element {} is a simplex, which cannot carry splines", e));
    }
  }
  SplineSpace space(mesh, quadrature_order);
  bases = std::move(space.records());
  local_boundary = std::move(space.boundary());
  // Reads `bases`, because the records have been moved out of `space`; its node count does not
  // depend on them.
  record_interfaces(mesh, bases, interfaces);
  return space.n_nodes();
}

}  // namespace orbenta
