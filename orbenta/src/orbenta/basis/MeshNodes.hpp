#pragma once

#include <vector>

#include "orbenta/mesh/Mesh.hpp"
#include "orbenta/mesh2D/Navigation.hpp"
#include "orbenta/mesh3D/Navigation3D.hpp"

namespace orbenta {

/// Numbers the nodes of an element space in the order in which they are first asked for.
///
/// Every primitive owns a block of slots: one per vertex, so that the slot of a vertex is its id, then those of the
/// edges, of the faces and of the cells. A slot gets a node, with the next free id, on its first request.
/// A request for more nodes than a block holds throws `std::invalid_argument`.
class MeshNodes {
 public:
  /// `mesh` must outlive this object and stay unchanged. With `mark_interfaces`, the edges (planar) or faces (volume)
  /// between an element that is not a cube and any neighbour are flagged as interfaces.
  MeshNodes(const Mesh& mesh, bool mark_interfaces, int max_nodes_per_edge, int max_nodes_per_face,
            int max_nodes_per_cell = 0);

  /// The node of a slot; a new one lies at the barycenter of the slot's primitive.
  int node_id_from_primitive(int slot);
  int node_id_from_vertex(int vertex) { return node_id_from_primitive(vertex); }
  int node_id_from_edge(int edge) { return node_id_from_primitive(edges_.first_slot(edge, 1)); }
  int node_id_from_face(int face) { return node_id_from_primitive(faces_.first_slot(face, 1)); }
  int node_id_from_cell(int cell) { return node_id_from_primitive(cells_.first_slot(cell, 1)); }

  /// The `n` nodes inside the edge of `index`, in order from its vertex.
  std::vector<int> node_ids_from_edge(const Navigation::Index& index, int n);
  std::vector<int> node_ids_from_edge(const Navigation3D::Index& index, int n);

  /// The nodes inside the face of `index` at `face_node(index, n, i, j)`, with i as the outer loop: n(n + 1)/2 in a
  /// triangle, n^2 in a quad. A planar face belongs to one element, so a second request for it returns nothing.
  std::vector<int> node_ids_from_face(const Navigation::Index& index, int n);
  std::vector<int> node_ids_from_face(const Navigation3D::Index& index, int n);

  /// Creates the n^3 nodes at `cell_node(index, n, i, j, k)`, with k as the inner loop. Ask once per cell.
  std::vector<int> node_ids_from_cell(const Navigation3D::Index& index, int n);

  int n_nodes() const { return static_cast<int>(node_to_primitive_.size()); }
  const RowVectorNd& node_position(int node) const { return positions_[node]; }
  bool is_boundary(int node) const { return is_primitive_boundary(node_to_primitive_[node]); }
  bool is_interface(int node) const { return is_primitive_interface(node_to_primitive_[node]); }
  /// The boundary nodes created so far, in the order of their slots.
  std::vector<int> boundary_nodes() const;

  /// The slot of a node, counted from the first slot of its kind. That is the id of its primitive only where each
  /// primitive has one slot.
  int vertex_from_node_id(int node) const { return node_to_primitive_[node]; }
  int edge_from_node_id(int node) const { return node_to_primitive_[node] - edge_offset(); }
  int face_from_node_id(int node) const { return node_to_primitive_[node] - face_offset(); }
  int cell_from_node_id(int node) const { return node_to_primitive_[node] - cell_offset(); }

  int edge_offset() const { return edges_.offset; }
  int face_offset() const { return faces_.offset; }
  int cell_offset() const { return cells_.offset; }
  bool is_primitive_boundary(int slot) const { return is_boundary_[slot]; }
  bool is_primitive_interface(int slot) const { return is_interface_[slot]; }

 private:
  /// The slots of all primitives of one kind.
  struct Blocks {
    int offset, block_size, n_primitives;

    int end() const { return offset + block_size * n_primitives; }
    int primitive(int slot) const { return (slot - offset) / block_size; }
    int first_slot(int primitive, int n_needed) const;
    void flag(int primitive, std::vector<bool>& flags) const;
  };

  void flag_boundary();
  void flag_interfaces();
  RowVectorNd barycenter_of(int slot) const;
  int create_node(int slot, const RowVectorNd& position);
  std::vector<int> create_nodes(int first_slot, const std::vector<RowVectorNd>& positions);
  std::vector<int> existing_nodes(int first_slot, int count) const;
  template <class MeshClass, class Index>
  std::vector<int> edge_node_ids(const Index& index, int n);

  const Mesh& mesh_;
  Blocks edges_, faces_, cells_;
  std::vector<int> primitive_to_node_;  ///< Per slot; -1 until requested.
  std::vector<int> node_to_primitive_;
  std::vector<RowVectorNd> positions_;  ///< Per node.
  std::vector<int> edge_origin_;        ///< Per edge, the vertex from which its nodes are stored.
  std::vector<bool> is_boundary_, is_interface_;
};

}  // namespace orbenta
