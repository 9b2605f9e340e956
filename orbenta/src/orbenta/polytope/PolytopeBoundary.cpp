/*
 * Describes the boundary of a polytope through its neighbours, whose geometry and functions it
 * borrows. The constructor checks each side, keeps pointers to the neighbour's records and merges
 * the nodes it finds into one sorted list. That list fixes the columns of `traces` and the rows of
 * `flux`. Points go from side parameters through `reference_points` to the neighbour's reference
 * coordinates, where `positions` and `traces` evaluate them.
 */
#include "orbenta/polytope/PolytopeBoundary.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>

#include "orbenta/basis/ElementAssemblyValues.hpp"
#include "orbenta/mesh/Mesh.hpp"
#include "orbenta/quadrature/tensor_rules.hpp"

namespace orbenta {
namespace {

/// Empty if bases can be fitted to this side.
std::string_view obstacle(const Mesh& mesh, const PolytopeSide& side) {
  // This test comes first, because a negative number must not reach the mesh queries below.
  if (side.neighbor < 0) return "lies on the boundary of the mesh";
  if (mesh.is_polytope(side.neighbor)) return "touches another polytope";
  if (mesh.is_volume() && !mesh.is_cube(side.neighbor)) return "is not a face of a hexahedron";
  return {};
}

void check_side(const Mesh& mesh, int element, const PolytopeSide& side, const InterfaceMap& interfaces) {
  const std::string_view reason = obstacle(mesh, side);
  const bool is_recorded = interfaces.contains(side.id);
  if (is_recorded && reason.empty()) return;
  const std::string message = fmt::format("[PolygonalBasis] Element {} gets no bases: its side {} {}", element, side.id,
                                          reason.empty() ? "has no interface data" : reason);
  // The interface record alone decides the type of the exception. A side on the mesh boundary
  // without a record throws `std::out_of_range`, though the message names the boundary.
  if (!is_recorded) throw std::out_of_range(message);
  throw std::invalid_argument(message);
}

/// The normal of a side of a reference triangle, square or cube that points into the cell.
Eigen::RowVectorXd inward_normal(const ReferenceCell& cell, const Eigen::MatrixXd& corners) {
  const Eigen::RowVectorXd inward = cell.corners.colwise().mean() - corners.colwise().mean();
  // The centre of a unit square or cube is half a unit from each side, so doubling gives a unit
  // normal: from (0.5, 0) to (0.5, 0.5) it is (0, 1).
  if (!cell.is_simplex) return 2 * inward;
  // The edge turned by 90 degrees keeps its length, and the sign test picks the inner direction.
  // An edge from (1, 0) to (0, 1) gives (1, 1), which points away from the centre (1/3, 1/3) and
  // so becomes (-1, -1).
  const Eigen::RowVector2d normal(corners(1, 1) - corners(0, 1), corners(0, 0) - corners(1, 0));
  return normal * (normal.dot(inward) > 0 ? 1 : -1);
}

}  // namespace

PolytopeBoundary::PolytopeBoundary(const Mesh& mesh, int element, const FunctionSpace& space,
                                   const InterfaceMap& interfaces)
    : element_(element), sides_(polytope_sides(mesh, element)) {
  for (const PolytopeSide& side : sides_) {
    check_side(mesh, element, side, interfaces);
    const ElementTopology other(mesh, side.neighbor);
    const Eigen::MatrixXd corners = other.cell().corners(other.corners_at(side.vertices), Eigen::all);
    const Neighbor& neighbor = neighbors_.emplace_back(
        Neighbor{&space.bases[side.neighbor], &space.gbases[side.neighbor], interfaces.at(side.id).local_bases, corners,
                 inward_normal(other.cell(), corners)});
    for (const int b : neighbor.local_bases) {
      for (const Local2Global& global : neighbor.bases->bases[b].local_to_global) {
        nodes_.push_back({global.index, 1, global.node});
      }
    }
  }
  // Sides that meet share nodes, so duplicates are dropped. The binary search in `local_index`
  // relies on this order.
  std::ranges::sort(nodes_, {}, &Local2Global::index);
  nodes_.erase(std::ranges::unique(nodes_, {}, &Local2Global::index).begin(), nodes_.end());
}

int PolytopeBoundary::local_index(int global_index) const {
  const auto node = std::ranges::lower_bound(nodes_, global_index, {}, &Local2Global::index);
  return node != nodes_.end() && node->index == global_index ? static_cast<int>(node - nodes_.begin()) : -1;
}

// The sides of reference cells are segments and squares, so the map is affine.
Eigen::MatrixXd PolytopeBoundary::reference_points(int side, const Eigen::MatrixXd& uv) const {
  const Eigen::MatrixXd& corners = neighbors_[side].corners;
  Eigen::MatrixXd points = corners.row(0).replicate(uv.rows(), 1);
  points += uv.col(0).lazyProduct(corners.row(1) - corners.row(0));
  if (uv.cols() > 1) points += uv.col(1).lazyProduct(corners.row(3) - corners.row(0));
  return points;
}

Eigen::MatrixXd PolytopeBoundary::positions(int side, const Eigen::MatrixXd& reference) const {
  Eigen::MatrixXd mapped;
  neighbors_[side].geometry->eval_geom_mapping(reference, mapped);
  return mapped;
}

Eigen::MatrixXd PolytopeBoundary::traces(int side, const Eigen::MatrixXd& reference) const {
  const Neighbor& neighbor = neighbors_[side];
  std::vector<AssemblyValues> functions;
  neighbor.bases->evaluate_bases(reference, functions);

  Eigen::MatrixXd values = Eigen::MatrixXd::Zero(reference.rows(), std::ssize(nodes_));
  for (const int b : neighbor.local_bases) {
    for (const Local2Global& global : neighbor.bases->bases[b].local_to_global) {
      // Several local bases may feed the same node, hence the sum. The index is never -1, because
      // the constructor collected the nodes with these same loops. Columns of nodes that this side
      // does not touch stay zero.
      values.col(local_index(global.index)) += global.weight * functions[b].values;
    }
  }
  return values;
}

Eigen::MatrixXd PolytopeBoundary::flux(const IntegralConstraints& constraints) const {
  constexpr int gauss_points = 6;  // exact for a quartic trace and a linear flux on a quartic edge
  const bool has_edges = sides_.front().vertices.size() == 2;
  Quadrature rule;
  (has_edges ? LineQuadrature::get_quadrature : QuadQuadrature::get_quadrature)(gauss_points, rule);

  Eigen::MatrixXd total = Eigen::MatrixXd::Zero(std::ssize(nodes_), constraints.size());
  ElementAssemblyValues map;
  for (int side = 0; side < std::ssize(sides_); ++side) {
    const Neighbor& neighbor = neighbors_[side];
    const Eigen::MatrixXd reference = reference_points(side, rule.points);
    map.compute(reference, *neighbor.geometry, *neighbor.geometry);
    Eigen::MatrixXd normals(reference.rows(), reference.cols());
    for (int q = 0; q < normals.rows(); ++q) {
      // The determinant times the reference normal times the inverse Jacobian is the physical
      // normal, scaled by the stretch of the side. For a unit square enlarged by 2 the factor is 4
      // * 1/2 = 2, as its edge grows. The quadrature weight is folded in as well, so these rows
      // must not be normalised.
      normals.row(q) = rule.weights(q) * map.jacobian_dets(q) * neighbor.outward.lazyProduct(map.inverse_jacobians[q]);
    }
    total += constraints.integrate_flux(traces(side, reference), map.mapped_points, normals);
  }
  return total;
}

}  // namespace orbenta
