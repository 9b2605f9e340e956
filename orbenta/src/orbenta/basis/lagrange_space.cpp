/*
 * Gives every element that is not a polytope a Lagrange record and ties its bases to global nodes.
 * The orders are checked first, then the topologies are gathered in parallel, and one serial loop
 * numbers the elements in mesh order, so that node ids do not depend on the threads. A basis left
 * to a neighbour of lower order gets no node in that loop; it goes on a list, and a last pass
 * expresses it in the neighbour's nodes. The work is done on local records, which replace the
 * caller's at the end.
 */
#include "orbenta/basis/lagrange_space.hpp"

#include <fmt/format.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "orbenta/autogen/LagrangeElement.hpp"
#include "orbenta/basis/MeshNodes.hpp"
#include "orbenta/basis/space_building.hpp"
#include "orbenta/mesh2D/Mesh2D.hpp"
#include "orbenta/mesh3D/Mesh3D.hpp"

namespace orbenta {
namespace {

template <class... Args>
[[noreturn]] void reject(fmt::format_string<Args...> reason, Args&&... args) {
  throw std::invalid_argument("[FEBasis] " + fmt::format(reason, std::forward<Args>(args)...));
}

/// The highest order of an element that is not a polytope.
int checked_max_order(const Mesh& mesh, const Eigen::VectorXi& orders) {
  if (orders.size() != mesh.n_elements()) reject("{} orders for {} elements", orders.size(), mesh.n_elements());
  int highest = 0;
  bool has_constants = false;
  for (int e = 0; e < mesh.n_elements(); ++e) {
    // The order given for a polytope is never checked and does not count towards the highest.
    if (mesh.is_polytope(e)) continue;
    const auto [low, high] = mesh.is_simplex(e) ? std::pair(0, 4) : std::pair(1, 2);
    if (orders(e) < low || orders(e) > high) {
      reject("Element {} takes orders {} to {}, not {}", e, low, high, orders(e));
    }
    highest = std::max(highest, orders(e));
    has_constants |= orders(e) == 0;
  }
  // An element of order 0 has one node inside and none at its corners, so it has nothing to share
  // with a neighbour of higher order.
  if (has_constants && highest > 0) reject("Order 0 cannot be mixed with other orders");
  return highest;
}

/// A node that takes its value from a neighbour of lower order.
struct HangingNode {
  int element, local_index, neighbor;
};

/// Ties the bases of one element after another to global nodes, in the local order of `LagrangeElement`.
class NodeNumbering {
 public:
  // The slots are sized for the highest order: an edge needs order - 1, a triangle of order 4
  // needs 2 * 3 / 2 = 3, and a tetrahedron of order 4 or a hexahedron of order 2 needs 1 inside.
  // Order 0 uses the slots of faces or cells too, so only order 1 goes without them. Mesh and
  // orders are kept by reference and must outlive this object.
  NodeNumbering(const Mesh& mesh, const Eigen::VectorXi& orders, int max_order)
      : mesh_(mesh),
        orders_(orders),
        nodes_(mesh, false, std::max(max_order - 1, 0), max_order == 1 ? 0 : 3, max_order == 1 ? 0 : 1) {}

  int n_nodes() const { return nodes_.n_nodes(); }

  // `record` must already have all its bases, because `tie` writes into them by index.
  void number(const ElementTopology& element, ElementBases& record) {
    Cursor cursor{element, orders_(element.element()), record};
    if (mesh_.is_volume()) {
      number(static_cast<const Mesh3D&>(mesh_), cursor);
    } else {
      number(static_cast<const Mesh2D&>(mesh_), cursor);
    }
  }

  /// Completes the hanging bases, lowest order first, because a neighbour may have hanging nodes of its own.
  void constrain(std::vector<ElementBases>& bases) {
    std::ranges::stable_sort(hanging_, {}, [&](const HangingNode& node) { return orders_(node.element); });
    // A neighbour on this list has a strictly lower order. With orders 2, 3 and 4, the bases of
    // order 3 are therefore complete before one of order 4 reads them.
    for (const auto& [id, local_index, neighbor] : hanging_) {
      const ElementTopology element(mesh_, id);
      const Eigen::RowVectorXd node = LagrangeElement::get(element.shape(), orders_(id)).nodes().row(local_index);
      // The node is carried over to the neighbour's reference cell, where the neighbour's own
      // bases supply the weights.
      bases[id].bases[local_index].local_to_global =
          value_at(bases[neighbor], element.transfer(node, ElementTopology(mesh_, neighbor)));
    }
  }

 private:
  struct Cursor {
    const ElementTopology& element;
    int order;
    ElementBases& record;
    // Local index of the next basis. Both `tie` and `hang` advance it, so they must be called in
    // local order: corners, edges, faces, inside.
    int next = 0;
  };

  void number(const Mesh2D& mesh, Cursor& at) {
    const ElementTopology& element = at.element;
    const int e = element.element();
    if (at.order == 0) return tie(at, nodes_.node_id_from_face(e));

    // A corner follows the edge that starts at it.
    const auto across = [&](int k) { return std::array{at.order > 1 ? element.side(k).neighbor : -1}; };
    for (int k = 0; k < element.n_corners(); ++k) {
      if (!hang(at, 1, across(k))) tie(at, nodes_.node_id_from_vertex(element.vertex(k)));
    }
    if (at.order == 1) return;

    for (int k = 0; k < element.n_edges(); ++k) {
      if (hang(at, at.order - 1, across(k))) continue;
      tie(at, nodes_.node_ids_from_edge(mesh.get_index_from_face(e, k), at.order - 1));
    }
    // A triangle of order 2 asks with n = 0 and gets no node, order 3 gets 1 and order 4 gets 3. A
    // quad of order 2 asks with n = 1 and gets 1.
    tie(at, nodes_.node_ids_from_face(mesh.get_index_from_face(e), at.order - (element.cell().is_simplex ? 2 : 1)));
  }

  void number(const Mesh3D& mesh, Cursor& at) {
    const ElementTopology& element = at.element;
    const int e = element.element();
    if (at.order == 0) return tie(at, nodes_.node_id_from_cell(e));

    // Corners are tied whatever the orders around them, since every order from 1 up has a node at
    // each vertex.
    for (int k = 0; k < element.n_corners(); ++k) tie(at, nodes_.node_id_from_vertex(element.vertex(k)));
    if (at.order == 1) return;

    for (const auto& [from, to] : element.cell().edges) {
      const Mesh3D::Index edge = mesh.get_index_from_element_edge(e, element.vertex(from), element.vertex(to));
      // Elements that touch this one only along the edge count too; otherwise the field could jump
      // there.
      const IdList& around = mesh.storage().edges[edge.edge].neighbor_elements;
      if (hang(at, at.order - 1, {around.data(), around.size()})) continue;
      tie(at, nodes_.node_ids_from_edge(edge, at.order - 1));
    }
    for (int k = 0; k < element.n_sides(); ++k) number_face(mesh, k, at);
    // True when one node inside is left: a tetrahedron of order 4 has used 4 + 6 * 3 + 4 * 3 = 34
    // of 35, a hexahedron of order 2 has used 8 + 12 + 6 = 26 of 27. Tetrahedra of order 2 and 3
    // are already full.
    if (at.next < std::ssize(at.record.bases)) tie(at, nodes_.node_id_from_cell(e));
  }

  void number_face(const Mesh3D& mesh, int local_face, Cursor& at) {
    const ElementTopology& element = at.element;
    // A hexahedron that comes this far has no neighbour of lower order: they would have shared an edge.
    if (!element.cell().is_simplex) return tie(at, nodes_.node_id_from_face(element.side(local_face).id));

    const int n = at.order - 2;
    if (n < 1 || hang(at, n * (n + 1) / 2, std::array{element.side(local_face).neighbor})) return;
    const std::vector<int>& corners = element.cell().facets[local_face];
    const Mesh3D::Index face = mesh.get_index_from_element_tri(element.element(), element.vertex(corners[0]),
                                                               element.vertex(corners[1]), element.vertex(corners[2]));
    tie(at, nodes_.node_ids_from_face(face, n));
  }

  void tie(Cursor& at, int node) {
    at.record.bases[at.next].init(at.order, node, at.next, nodes_.node_position(node));
    ++at.next;
  }

  void tie(Cursor& at, const std::vector<int>& nodes) {
    for (const int node : nodes) tie(at, node);
  }

  /// Leaves the next `count` nodes to the lowest of `neighbors`, if that is below the element's own order.
  bool hang(Cursor& at, int count, std::span<const int> neighbors) {
    const int e = at.element.element();
    int lowest = e;
    for (const int neighbor : neighbors) {
      // The comparison is strict, so elements of equal order share nodes through `tie`, and the
      // first of several equally low neighbours is taken.
      if (neighbor >= 0 && !mesh_.is_polytope(neighbor) && orders_(neighbor) < orders_(lowest)) lowest = neighbor;
    }
    if (lowest == e) return false;
    if (!mesh_.is_simplex(e) || !mesh_.is_simplex(lowest)) {
      reject("Only simplices may differ in order, but element {} has order {} and its neighbour {} has order {}", e,
             orders_(e), lowest, orders_(lowest));
    }
    for (int k = 0; k < count; ++k) hanging_.push_back({e, at.next++, lowest});
    return true;
  }

  const Mesh& mesh_;
  const Eigen::VectorXi& orders_;
  MeshNodes nodes_;
  std::vector<HangingNode> hanging_;
};

/// Nothing for a polytope. Walking a large mesh mostly waits for memory, which threads can do side by side.
std::vector<std::optional<ElementTopology>> all_topologies(const Mesh& mesh) {
  std::vector<std::optional<ElementTopology>> topologies(mesh.n_elements());
  // Each iteration writes only its own entry, so no lock is needed.
  tbb::parallel_for(0, mesh.n_elements(), [&](int e) {
    if (!mesh.is_polytope(e)) topologies[e].emplace(mesh, e);
  });
  return topologies;
}

/// A simplex gets a rule that grows with its order.
int rule_order(const ElementTopology& element, int order, int quadrature_order) {
  // With a `quadrature_order` of 2, a simplex of order 4 gets order 3 * 3 = 9.
  return element.cell().is_simplex ? std::max(quadrature_order, (order - 1) * (order - 1)) : quadrature_order;
}

void record_interfaces(const Mesh& mesh, const Eigen::VectorXi& orders, InterfaceMap& interfaces) {
  for (int e = 0; e < mesh.n_elements(); ++e) {
    if (!mesh.is_polytope(e)) continue;
    for (const PolytopeSide& side : polytope_sides(mesh, e)) {
      // A side shared by two polytopes, or on the boundary of a volume mesh, gets an empty entry.
      // A boundary side of a planar mesh gets none.
      if (side.neighbor >= 0 && !mesh.is_polytope(side.neighbor)) {
        interfaces[side.id] = {nodes_on_side({mesh, side.neighbor}, orders(side.neighbor), side.vertices)};
      } else if (side.neighbor >= 0 || mesh.is_volume()) {
        interfaces[side.id] = {};
      }
    }
  }
}

}  // namespace

int build_lagrange_space(const Mesh& mesh, int quadrature_order, const Eigen::VectorXi& orders, bool has_polys,
                         std::vector<ElementBases>& bases, std::vector<LocalBoundary>& local_boundary,
                         InterfaceMap& interfaces) {
  NodeNumbering numbering(mesh, orders, checked_max_order(mesh, orders));
  std::vector<ElementBases> records(mesh.n_elements());
  std::vector<LocalBoundary> boundary;
  for (const std::optional<ElementTopology>& element : all_topologies(mesh)) {
    if (!element) continue;
    const int e = element->element();
    records[e] = lagrange_record(*element, orders(e), rule_order(*element, orders(e), quadrature_order));
    numbering.number(*element, records[e]);
    if (mesh.is_boundary_element(e)) record_boundary(*element, boundary);
  }
  numbering.constrain(records);

  // The outputs change only from here on, after the order checks, the rule lookups and `hang` have
  // had their chance to throw.
  bases = std::move(records);
  local_boundary = std::move(boundary);
  if (has_polys) record_interfaces(mesh, orders, interfaces);
  return numbering.n_nodes();
}

}  // namespace orbenta
