// The curved geometry of a Mesh, and the positions of nodes inside its edges and faces.

#include <algorithm>

#include "orbenta/mesh/Mesh.hpp"
#include "orbenta/mesh/MshReader.hpp"

namespace orbenta {
namespace {

// The order in which Gmsh lists the nodes of a simplex after its corners. A triangle has the first three edges and the
// first face.
constexpr std::array<std::array<int, 2>, 6> gmsh_edges{{{0, 1}, {1, 2}, {2, 0}, {3, 0}, {3, 2}, {3, 1}}};
constexpr std::array<std::array<int, 3>, 4> gmsh_faces{{{0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}}};

// Looks the order up by dimension and node count together, since the same count can mean different
// orders: ten nodes are a cubic triangle or a quadratic tetrahedron.
int order_of_simplex(int dimension, std::size_t n_nodes) {
  for (const MshReader::Simplex& simplex : MshReader::simplices) {
    if (simplex.dimension == dimension && std::cmp_equal(simplex.n_nodes, n_nodes)) return simplex.order;
  }
  // Fifteen nodes mark fourth order on a tetrahedron too.
  return n_nodes == 15 ? 4 : 1;
}

}  // namespace

void Mesh::clear_higher_order_nodes() {
  geometric_order_ = 1;
  edge_nodes_.clear();
  face_nodes_.clear();
}

// `nodes` has one list per element, in the order of this mesh's elements, with the corners first
// and each entry a row of `V`. Old nodes are dropped first, because the attach functions skip
// edges and faces that already have some.
void Mesh::attach_higher_order_nodes(const Eigen::MatrixXd& V, const std::vector<std::vector<int>>& nodes) {
  clear_higher_order_nodes();
  for (int element = 0; element < n_elements(); ++element) {
    const int order = order_of_simplex(dimension(), nodes[element].size());
    geometric_order_ = std::max(geometric_order_, order);
    if (order == 2 || order == 3) attach_edge_nodes(element, order, V, nodes[element]);
    if (order == 3) attach_face_nodes(element, V, nodes[element]);
  }
}

void Mesh::attach_edge_nodes(int element, int order, const Eigen::MatrixXd& V, const std::vector<int>& nodes) {
  edge_nodes_.resize(n_edges());
  const int per_edge = order - 1;
  for (int local = 0; local < (is_volume() ? 6 : 3); ++local) {
    const std::array ends{nodes[gmsh_edges[local][0]], nodes[gmsh_edges[local][1]]};
    const int edge = find_edge(element, ends[0], ends[1]);
    // Neighbours share edges, so the first element to reach an edge sets its nodes and later ones
    // pass it by.
    if (edge < 0 || edge_nodes_[edge].nodes.size() > 0) continue;
    // `ends` records the direction in which the nodes are listed. node_on_edge needs it to read
    // them from either end.
    edge_nodes_[edge] = {ends, Eigen::MatrixXd(per_edge, dimension())};
    // The nodes inside the edges follow the corners, edge by edge. On a tetrahedron of order 3,
    // local edge 2 starts at 4 + 2 * 2 = 8.
    const int first = dimension() + 1 + local * per_edge;
    for (int i = 0; i < per_edge; ++i) edge_nodes_[edge].nodes.row(i) = V.row(nodes[first + i]).head(dimension());
  }
}

void Mesh::attach_face_nodes(int element, const Eigen::MatrixXd& V, const std::vector<int>& nodes) {
  face_nodes_.resize(n_faces());
  const int n_triangles = is_volume() ? 4 : 1;
  for (int local = 0; local < n_triangles; ++local) {
    const auto [a, b, c] = gmsh_faces[local];
    const std::array corners{nodes[a], nodes[b], nodes[c]};
    const int face = find_triangle(element, corners);
    if (face < 0 || face_nodes_[face].nodes.size() > 0) continue;
    // Face nodes close the list, one per triangle. A tetrahedron of order 3 has 4 + 12 + 4 = 20
    // nodes, so its local face 1 takes node 20 - 4 + 1 = 17.
    face_nodes_[face] = {corners, V.row(nodes[nodes.size() - n_triangles + local]).head(dimension())};
  }
}

// Counts i from 1 to n, starting at the vertex `from`. Stored nodes are used only if there are
// exactly n of them; otherwise the nodes are spaced evenly on the straight edge.
RowVectorNd Mesh::node_on_edge(int edge, int from, int n, int i) const {
  if (!edge_nodes_.empty() && edge_nodes_[edge].nodes.rows() == n) {
    const EdgeNodes& curved = edge_nodes_[edge];
    // Walking from the other end reverses the stored rows: with n = 2, i = 1 reads row 0 from
    // `vertices[0]` and row 1 from the other vertex.
    return curved.nodes.row(curved.vertices[0] == from ? i - 1 : n - i);
  }
  const auto [a, b] = edge_vertices(edge);
  const double t = i / (n + 1.0);
  return (1 - t) * point(from) + t * point(from == a ? b : a);
}

RowVectorNd Mesh::node_in_triangle(int face, std::array<int, 3> corners, int n, int i, int j) const {
  // attach_face_nodes stores a single node per face, so a larger n falls through to the flat
  // triangle below.
  if (!face_nodes_.empty() && face_nodes_[face].nodes.rows() == n) return face_nodes_[face].nodes.row(0);
  // With n = 1 and i = j = 1, all three weights are 1/3, which is the barycentre.
  const double u = i / (n + 2.0);
  const double v = j / (n + 2.0);
  return (1 - u - v) * point(corners[0]) + u * point(corners[1]) + v * point(corners[2]);
}

// Bilinear weights, with the corners in order around the quad: u runs from corner 0 to corner 1, v
// from corner 0 to corner 3.
RowVectorNd Mesh::node_in_quad(std::array<int, 4> corners, int n, int i, int j) const {
  const double u = i / (n + 1.0);
  const double v = j / (n + 1.0);
  return (1 - u) * (1 - v) * point(corners[0]) + u * (1 - v) * point(corners[1]) + u * v * point(corners[2]) +
         (1 - u) * v * point(corners[3]);
}

}  // namespace orbenta
