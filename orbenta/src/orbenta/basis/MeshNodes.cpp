/*
 * Hands out global node ids on request, so that neighbouring elements end up with the same nodes
 * on what they share. Slots are laid out as vertices, then blocks for edges, faces and cells, and
 * `primitive_to_node_` holds -1 for a slot until its node is created. The first element to ask for
 * an edge or volume face creates its nodes, and a later one gets them back in its own order.
 * Boundary and interface flags belong to slots, not nodes, and are set in the constructor before
 * any node exists.
 */
#include "orbenta/basis/MeshNodes.hpp"

#include <algorithm>
#include <stdexcept>

#include "orbenta/mesh2D/Mesh2D.hpp"
#include "orbenta/mesh3D/Mesh3D.hpp"

namespace orbenta {
namespace {

// On a triangle the rows get shorter: n = 3 gives 3 + 2 + 1 = 6 positions, against 9 on a quad.
template <class MeshClass, class Index>
std::vector<RowVectorNd> face_positions(const MeshClass& mesh, const Index& index, int n, bool triangle) {
  std::vector<RowVectorNd> positions;
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= (triangle ? n + 1 - i : n); ++j) positions.push_back(mesh.face_node(index, n, i, j));
  }
  return positions;
}

}  // namespace

int MeshNodes::Blocks::first_slot(int primitive, int n_needed) const {
  // A larger request would run into the slots of the next primitive.
  if (n_needed > block_size) throw std::invalid_argument("[MeshNodes] More nodes requested than slots reserved.");
  return offset + primitive * block_size;
}

void MeshNodes::Blocks::flag(int primitive, std::vector<bool>& flags) const {
  // Asking for 0 nodes passes the size check, and the whole block is flagged whether or not its
  // slots are used later.
  std::fill_n(flags.begin() + first_slot(primitive, 0), block_size, true);
}

// Each range starts where the previous one ends, so `edges_`, `faces_` and `cells_` must be
// initialized in this order. With 4 vertices, 5 edges and 2 slots per edge, the edges take slots 4
// to 13 and the faces start at 14.
MeshNodes::MeshNodes(const Mesh& mesh, bool mark_interfaces, int max_nodes_per_edge, int max_nodes_per_face,
                     int max_nodes_per_cell)
    : mesh_(mesh),
      edges_{mesh.n_vertices(), max_nodes_per_edge, mesh.n_edges()},
      faces_{edges_.end(), max_nodes_per_face, mesh.n_faces()},
      cells_{faces_.end(), max_nodes_per_cell, mesh.n_cells()},
      primitive_to_node_(cells_.end(), -1),
      edge_origin_(mesh.n_edges(), -1),
      is_boundary_(cells_.end(), false),
      is_interface_(cells_.end(), false) {
  flag_boundary();
  if (mark_interfaces) flag_interfaces();
}

void MeshNodes::flag_boundary() {
  for (int v = 0; v < mesh_.n_vertices(); ++v) is_boundary_[v] = mesh_.is_boundary_vertex(v);
  for (int e = 0; e < edges_.n_primitives; ++e) {
    if (mesh_.is_boundary_edge(e)) edges_.flag(e, is_boundary_);
  }
  for (int f = 0; f < faces_.n_primitives; ++f) {
    if (mesh_.is_boundary_face(f)) faces_.flag(f, is_boundary_);
  }
}

// Marks the inner sides of elements that are not cubes. A side between two cubes stays unmarked,
// as do the vertices, and in a volume the edges.
void MeshNodes::flag_interfaces() {
  for (int element = 0; element < mesh_.n_elements(); ++element) {
    if (mesh_.is_cube(element)) continue;
    if (mesh_.is_volume()) {
      for (const int f : static_cast<const Mesh3D&>(mesh_).storage().elements[element].faces) {
        if (!mesh_.is_boundary_face(f)) faces_.flag(f, is_interface_);
      }
    } else {
      for (const int e : static_cast<const Mesh2D&>(mesh_).storage().facet_edges(element)) {
        if (!mesh_.is_boundary_edge(e)) edges_.flag(e, is_interface_);
      }
    }
  }
}

// The tests rely on the ascending offsets: the first range whose successor starts beyond `slot` is
// the right one.
RowVectorNd MeshNodes::barycenter_of(int slot) const {
  if (slot < edges_.offset) return mesh_.point(slot);
  if (slot < faces_.offset) return mesh_.edge_barycenter(edges_.primitive(slot));
  if (slot < cells_.offset) return mesh_.face_barycenter(faces_.primitive(slot));
  return mesh_.cell_barycenter(cells_.primitive(slot));
}

int MeshNodes::create_node(int slot, const RowVectorNd& position) {
  // The id is read before the lists grow, so it is the index of the new entries in both. Calling
  // this again for a filled slot would give it a second node.
  primitive_to_node_[slot] = n_nodes();
  node_to_primitive_.push_back(slot);
  positions_.push_back(position);
  return primitive_to_node_[slot];
}

std::vector<int> MeshNodes::create_nodes(int first_slot, const std::vector<RowVectorNd>& positions) {
  std::vector<int> nodes(positions.size());
  for (int i = 0; i < std::ssize(positions); ++i) nodes[i] = create_node(first_slot + i, positions[i]);
  return nodes;
}

std::vector<int> MeshNodes::existing_nodes(int first_slot, int count) const {
  // Blocks are filled from their first slot upwards, so the last requested slot being set proves
  // the ones before it. If the neighbour created 2 nodes, a request for 3 finds -1 here and
  // throws. `count` must be at least 1.
  if (primitive_to_node_[first_slot + count - 1] < 0) {
    throw std::invalid_argument("[MeshNodes] More nodes requested than a neighbour created.");
  }
  return {primitive_to_node_.begin() + first_slot, primitive_to_node_.begin() + first_slot + count};
}

int MeshNodes::node_id_from_primitive(int slot) {
  return primitive_to_node_[slot] >= 0 ? primitive_to_node_[slot] : create_node(slot, barycenter_of(slot));
}

template <class MeshClass, class Index>
std::vector<int> MeshNodes::edge_node_ids(const Index& index, int n) {
  if (n <= 0) return {};
  const int slot = edges_.first_slot(index.edge, n);
  if (primitive_to_node_[slot] >= 0) {
    std::vector<int> nodes = existing_nodes(slot, n);
    // Nodes are stored from the vertex where their creator began. If it created 10, 11, 12, a
    // request from the other end gets 12, 11, 10.
    if (edge_origin_[index.edge] != index.vertex) std::ranges::reverse(nodes);
    return nodes;
  }
  edge_origin_[index.edge] = index.vertex;
  const auto& mesh = static_cast<const MeshClass&>(mesh_);
  std::vector<int> nodes(n);
  for (int i = 0; i < n; ++i) nodes[i] = create_node(slot + i, mesh.edge_node(index, n, i + 1));
  return nodes;
}

std::vector<int> MeshNodes::node_ids_from_edge(const Navigation::Index& index, int n) {
  return edge_node_ids<Mesh2D>(index, n);
}

std::vector<int> MeshNodes::node_ids_from_edge(const Navigation3D::Index& index, int n) {
  return edge_node_ids<Mesh3D>(index, n);
}

std::vector<int> MeshNodes::node_ids_from_face(const Navigation::Index& index, int n) {
  if (n <= 0) return {};
  const auto positions = face_positions(static_cast<const Mesh2D&>(mesh_), index, n, mesh_.is_simplex(index.face));
  const int slot = faces_.first_slot(index.face, static_cast<int>(positions.size()));
  // A planar face belongs to one element, so no neighbour comes to fetch these nodes. A repeated
  // request returns an empty list, not the existing ids.
  if (primitive_to_node_[slot] >= 0) return {};
  return create_nodes(slot, positions);
}

std::vector<int> MeshNodes::node_ids_from_face(const Navigation3D::Index& index, int n) {
  if (n <= 0) return {};
  const auto positions = face_positions(static_cast<const Mesh3D&>(mesh_), index, n, mesh_.is_simplex(index.element));
  const int count = static_cast<int>(positions.size());
  const int slot = faces_.first_slot(index.face, count);
  if (primitive_to_node_[slot] < 0) return create_nodes(slot, positions);

  // The neighbour counted from another corner. The nearest node, unlike a tolerance, holds at any scale.
  const std::vector<int> candidates = existing_nodes(slot, count);
  // The result follows `positions`, and hence the caller's own numbering of the face, not the
  // order of creation.
  std::vector<int> nodes(count);
  std::ranges::transform(positions, nodes.begin(), [&](const RowVectorNd& position) {
    return std::ranges::min(candidates, {}, [&](int node) { return (positions_[node] - position).squaredNorm(); });
  });
  return nodes;
}

// Creates n * n * n nodes with k running fastest. There is no lookup of existing nodes as for
// edges and faces, so a cell must be asked for only once.
std::vector<int> MeshNodes::node_ids_from_cell(const Navigation3D::Index& index, int n) {
  if (n <= 0) return {};
  const auto& mesh = static_cast<const Mesh3D&>(mesh_);
  std::vector<RowVectorNd> positions;
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= n; ++j) {
      for (int k = 1; k <= n; ++k) positions.push_back(mesh.cell_node(index, n, i, j, k));
    }
  }
  return create_nodes(cells_.first_slot(index.element, n * n * n), positions);
}

// The ids come in the order of slots, which need not be ascending. Slots whose nodes were never
// requested are passed over, so call this after the space has asked for its nodes.
std::vector<int> MeshNodes::boundary_nodes() const {
  std::vector<int> nodes;
  for (int slot = 0; slot < std::ssize(primitive_to_node_); ++slot) {
    if (primitive_to_node_[slot] >= 0 && is_boundary_[slot]) nodes.push_back(primitive_to_node_[slot]);
  }
  return nodes;
}

}  // namespace orbenta
