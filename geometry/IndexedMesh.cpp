/*
 * Builds polygon and cell meshes in flat arrays and derives their adjacency and edges on request.
 * Facet f owns the corners from facet_offsets_[f] up to facet_offsets_[f + 1], and cells are
 * stored in the same way. Neighbours are found by giving each side or face a key that ignores
 * direction and grouping equal keys with KeyGroups; a group of two is a connection. Adding a facet
 * discards facet adjacency and edges, and adding a cell discards cell adjacency, so connect or
 * rebuild_edges has to follow the last addition.
 */
#include "geometry/IndexedMesh.hpp"

#include <algorithm>
#include <stdexcept>

#include "geometry/KeyGroups.hpp"

namespace geometry {

int corner_count(CellType type) {
  // Indexed by the enumerator's value, as are the tables of local_facets, so the order of both
  // must follow CellType.
  constexpr int counts[] = {4, 8, 6, 5};
  return counts[static_cast<int>(type)];
}

const std::vector<std::vector<int>>& local_facets(CellType type) {
  static const std::vector<std::vector<int>> tables[] = {
      {{1, 3, 2}, {0, 2, 3}, {3, 1, 0}, {0, 1, 2}},
      {{0, 1, 2, 3}, {4, 7, 6, 5}, {0, 4, 5, 1}, {3, 2, 6, 7}, {0, 3, 7, 4}, {1, 5, 6, 2}},
      {{0, 1, 2}, {3, 5, 4}, {0, 3, 4, 1}, {1, 4, 5, 2}, {2, 5, 3, 0}},
      {{0, 1, 2, 3}, {0, 4, 1}, {1, 4, 2}, {2, 4, 3}, {3, 4, 0}},
  };
  return tables[static_cast<int>(type)];
}

IndexedMesh IndexedMesh::from_facets(const Eigen::MatrixXd& vertices, const Eigen::MatrixXi& facets) {
  IndexedMesh mesh;
  mesh.add_vertices(vertices);
  // Eigen stores matrices by column. After transposing, the corners of one element are contiguous
  // and can be passed as a span.
  const Eigen::MatrixXi columns = facets.transpose();
  for (const auto corners : columns.colwise()) mesh.add_facet(std::span(corners.data(), corners.size()));
  return mesh;
}

IndexedMesh IndexedMesh::from_cells(const Eigen::MatrixXd& vertices, CellType type, const Eigen::MatrixXi& cells) {
  IndexedMesh mesh;
  mesh.add_vertices(vertices);
  const Eigen::MatrixXi columns = cells.transpose();
  for (const auto corners : columns.colwise()) mesh.add_cell(type, std::span(corners.data(), corners.size()));
  return mesh;
}

void IndexedMesh::clear_facets_and_edges() {
  // The leading 0 must remain, because n_facets is the number of offsets less one. Vertices and
  // cells are kept.
  facet_offsets_ = {0};
  corner_vertices_.clear();
  adjacent_facets_.clear();
  edges_.clear();
}

int IndexedMesh::add_vertex(const Eigen::Vector3d& position) {
  vertices_.push_back(position);
  return n_vertices() - 1;
}

void IndexedMesh::add_vertices(const Eigen::MatrixXd& rows) {
  for (const auto row : rows.rowwise()) add_vertex({row(0), row(1), rows.cols() > 2 ? row(2) : 0.0});
}

Eigen::MatrixXd IndexedMesh::vertex_matrix() const {
  Eigen::MatrixXd rows(n_vertices(), 3);
  for (int v = 0; v < n_vertices(); ++v) rows.row(v) = vertices_[v];
  return rows;
}

std::pair<Eigen::Vector3d, Eigen::Vector3d> IndexedMesh::bounding_box() const {
  // Starts from a vertex and not from zero, which would pull the origin into the box of a distant
  // mesh.
  Eigen::Vector3d low = vertices_.empty() ? Eigen::Vector3d::Zero() : vertices_.front();
  Eigen::Vector3d high = low;
  for (const Eigen::Vector3d& position : vertices_) {
    low = low.cwiseMin(position);
    high = high.cwiseMax(position);
  }
  return {low, high};
}

void IndexedMesh::check_indices(std::span<const int> vertices) const {
  if (std::ranges::any_of(vertices, [&](int v) { return v < 0 || v >= n_vertices(); })) {
    throw std::out_of_range("An element names a vertex that does not exist");
  }
}

// Also true for a mesh without facets.
bool IndexedMesh::all_triangles() const {
  for (int f = 0; f < n_facets(); ++f) {
    if (facet_size(f) != 3) return false;
  }
  return true;
}

int IndexedMesh::add_facet(std::span<const int> vertices) {
  // Checked before anything is stored, so an exception leaves the mesh as it was.
  check_indices(vertices);
  corner_vertices_.insert(corner_vertices_.end(), vertices.begin(), vertices.end());
  // Must follow the insertion, since the new offset is the total number of corners: a triangle and
  // then a quadrilateral give 0, 3, 7.
  facet_offsets_.push_back(n_corners());
  adjacent_facets_.clear();
  edges_.clear();
  return n_facets() - 1;
}

void IndexedMesh::flip(int f) {
  const int begin = facet_offsets_[f];
  const int end = facet_offsets_[f + 1];
  std::reverse(corner_vertices_.begin() + begin, corner_vertices_.begin() + end);
  // The side that closes the cycle still closes it.
  if (!adjacent_facets_.empty()) std::reverse(adjacent_facets_.begin() + begin, adjacent_facets_.begin() + end - 1);
}

// The key of the side that starts at corner c stands at position c, so positions in KeyGroups are
// corner numbers. Two facets yield the same key whichever way each runs along the side.
std::vector<std::array<int, 2>> IndexedMesh::side_keys() const {
  std::vector<std::array<int, 2>> keys(n_corners());
  for (int f = 0; f < n_facets(); ++f) {
    for (int c = facet_offsets_[f]; c < facet_offsets_[f + 1]; ++c) {
      keys[c] = edge_key(corner_vertex(c), corner_vertex(next_corner(f, c)));
    }
  }
  return keys;
}

void IndexedMesh::connect() {
  connect_facets();
  connect_cells();
}

void IndexedMesh::connect_facets() {
  std::vector<int> facet_of_corner;
  // Each resize fills only the new entries: offsets 0, 3, 7 give three zeros and then four ones.
  for (int f = 0; f < n_facets(); ++f) facet_of_corner.resize(facet_offsets_[f + 1], f);

  adjacent_facets_.assign(n_corners(), none);
  const KeyGroups sides(side_keys());
  for (int side = 0; side < sides.size(); ++side) {
    const auto corners = sides[side];
    // One corner alone is a border, and with three or more there is no single facet across.
    if (corners.size() != 2) continue;
    adjacent_facets_[corners[0]] = facet_of_corner[corners[1]];
    adjacent_facets_[corners[1]] = facet_of_corner[corners[0]];
  }
}

void IndexedMesh::connect_cells() {
  std::vector<std::array<int, 4>> keys;
  std::vector<int> slots;
  for (int c = 0; c < n_cells(); ++c) {
    for (int f = 0; f < std::ssize(local_facets(cell_type(c))); ++f) {
      // Keys of triangles are padded with -1, so a triangle never matches a quadrilateral.
      keys.push_back(vertex_key<4>(cell_facet(c, f)));
      // Packs cell and local facet into one number: facet 3 of cell 2 is 6 * 2 + 3 = 15, and 15 /
      // 6 gives back cell 2. Cells with fewer than six facets leave slots unused.
      slots.push_back(max_cell_facets * c + f);
    }
  }

  adjacent_cells_.assign(max_cell_facets * n_cells(), none);
  const KeyGroups faces(keys);
  for (int face = 0; face < faces.size(); ++face) {
    if (faces[face].size() != 2) continue;
    const int one = slots[faces[face][0]];
    const int other = slots[faces[face][1]];
    adjacent_cells_[one] = other / max_cell_facets;
    adjacent_cells_[other] = one / max_cell_facets;
  }
}

// Flood fill over facet adjacency with an explicit stack, so large components do not exhaust the
// call stack. Before connect_facets has run, each facet is a component of its own.
std::vector<int> IndexedMesh::facet_components() const {
  std::vector<int> components(n_facets(), none);
  int count = 0;
  for (int seed = 0; seed < n_facets(); ++seed) {
    if (components[seed] != none) continue;
    for (std::vector<int> front{seed}; !front.empty();) {
      const int f = front.back();
      front.pop_back();
      // Borders and facets that were reached twice are pushed unchecked and dropped here.
      if (f == none || components[f] != none) continue;
      components[f] = count;
      for (int c = facet_offsets_[f]; c < facet_offsets_[f + 1]; ++c) front.push_back(adjacent_facet(c));
    }
    ++count;
  }
  return components;
}

std::vector<int> IndexedMesh::rebuild_edges() {
  const auto keys = side_keys();
  const KeyGroups sides(keys);
  edges_.resize(sides.size());
  // The keys of a group are equal, so the first stands for all. Groups ascend by key, which orders
  // the edges.
  for (int e = 0; e < sides.size(); ++e) edges_[e] = keys[sides[e].front()];
  return sides.group_numbers();
}

bool IndexedMesh::all_tetrahedra() const {
  return std::ranges::all_of(cell_types_, [](CellType type) { return type == CellType::tetrahedron; });
}

// Copies the local cycle and replaces each local corner by its vertex, which keeps the winding of
// the table.
std::vector<int> IndexedMesh::cell_facet(int c, int local_facet) const {
  std::vector<int> vertices = local_facets(cell_type(c))[local_facet];
  for (int& corner : vertices) corner = cell(c)[corner];
  return vertices;
}

int IndexedMesh::add_cell(CellType type, std::span<const int> vertices) {
  // Precedes the insertion, like the check of the indices, so that a refused cell changes nothing.
  if (std::ssize(vertices) != corner_count(type)) throw std::invalid_argument("A cell has the wrong number of corners");
  check_indices(vertices);
  cell_types_.push_back(type);
  cell_vertices_.insert(cell_vertices_.end(), vertices.begin(), vertices.end());
  cell_offsets_.push_back(static_cast<int>(cell_vertices_.size()));
  adjacent_cells_.clear();
  return n_cells() - 1;
}

void IndexedMesh::add_border_facets() {
  connect_cells();
  for (int c = 0; c < n_cells(); ++c) {
    for (int f = 0; f < std::ssize(local_facets(cell_type(c))); ++f) {
      // Adding facets leaves the cell adjacency alone, so the loop can go on reading it.
      if (adjacent_cell(c, f) == none) add_facet(cell_facet(c, f));
    }
  }
  // Comes last because each add_facet discards the facet adjacency.
  connect_facets();
}

}  // namespace geometry
