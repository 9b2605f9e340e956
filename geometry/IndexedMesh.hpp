#pragma once

#include <Eigen/Core>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <utility>
#include <vector>

namespace geometry {

/// A hexahedron's corners 0 to 3 run round one face and 4 + i is joined to i; a prism's likewise with three; a
/// pyramid's apex comes last.
enum class CellType : std::uint8_t { tetrahedron, hexahedron, prism, pyramid };

int corner_count(CellType type);

/// The faces of a cell as cycles of its local corners. They wind inward on a cell of positive volume.
const std::vector<std::vector<int>>& local_facets(CellType type);

/// Vertices in space, with polygonal facets and volume cells that name them by index: the value in which meshes pass
/// between the layers. Adjacency and edges exist only once asked for, and adding to the mesh discards them.
class IndexedMesh {
 public:
  static constexpr int none = -1;

  IndexedMesh() = default;

  /// `vertices` is n x 3, or n x 2 for the plane z = 0; each row of `facets` or `cells` lists the corners of one.
  static IndexedMesh from_facets(const Eigen::MatrixXd& vertices, const Eigen::MatrixXi& facets);
  static IndexedMesh from_cells(const Eigen::MatrixXd& vertices, CellType type, const Eigen::MatrixXi& cells);

  void clear() { *this = IndexedMesh(); }
  void clear_facets_and_edges();

  // Vertices

  int n_vertices() const { return static_cast<int>(vertices_.size()); }
  const Eigen::Vector3d& vertex(int v) const { return vertices_[v]; }
  Eigen::Vector3d& vertex(int v) { return vertices_[v]; }
  int add_vertex(const Eigen::Vector3d& position);

  /// All positions, n x 3.
  Eigen::MatrixXd vertex_matrix() const;

  /// The lowest and the highest corner; both zero without vertices.
  std::pair<Eigen::Vector3d, Eigen::Vector3d> bounding_box() const;

  // Facets. Their corners are numbered consecutively through the whole mesh.

  int n_facets() const { return static_cast<int>(facet_offsets_.size()) - 1; }
  int n_corners() const { return static_cast<int>(corner_vertices_.size()); }
  int facet_size(int f) const { return facet_offsets_[f + 1] - facet_offsets_[f]; }
  std::span<const int> facet(int f) const {
    return std::span(corner_vertices_).subspan(first_corner(f), facet_size(f));
  }
  int first_corner(int f) const { return facet_offsets_[f]; }
  int corner_vertex(int c) const { return corner_vertices_[c]; }
  int next_corner(int f, int c) const { return c + 1 == facet_offsets_[f + 1] ? facet_offsets_[f] : c + 1; }
  int previous_corner(int f, int c) const { return c == facet_offsets_[f] ? facet_offsets_[f + 1] - 1 : c - 1; }
  bool all_triangles() const;

  /// Throws std::out_of_range for an index that names no vertex.
  int add_facet(std::span<const int> vertices);
  int add_facet(std::initializer_list<int> vertices) { return add_facet(std::span(vertices)); }

  /// Reverses the corners of a facet. Its adjacency follows.
  void flip(int f);

  /// Finds the facet across every side, and the cell across every face of a cell. A side or face that more than two
  /// share is left unconnected.
  void connect();

  /// The facet across the side from corner `c` to the next corner; `none` at a border and before `connect`.
  int adjacent_facet(int c) const { return adjacent_facets_.empty() ? none : adjacent_facets_[c]; }

  /// For each facet the number of its connected component, counted in the order of their first facets.
  std::vector<int> facet_components() const;

  // Edges

  int n_edges() const { return static_cast<int>(edges_.size()); }
  const std::array<int, 2>& edge(int e) const { return edges_[e]; }

  /// Lists the sides of the facets, each once, as (a, b) with a < b in ascending order. Returns for each corner the
  /// edge that leads to the next corner.
  std::vector<int> rebuild_edges();

  // Cells

  int n_cells() const { return static_cast<int>(cell_types_.size()); }
  CellType cell_type(int c) const { return cell_types_[c]; }
  std::span<const int> cell(int c) const {
    return {cell_vertices_.data() + cell_offsets_[c], cell_vertices_.data() + cell_offsets_[c + 1]};
  }
  bool all_tetrahedra() const;

  /// The vertices of a cell's local facet, in the order of `local_facets`.
  std::vector<int> cell_facet(int c, int local_facet) const;

  /// Throws std::out_of_range for an index that names no vertex, std::invalid_argument for a wrong number of them.
  int add_cell(CellType type, std::span<const int> vertices);
  int add_cell(CellType type, std::initializer_list<int> vertices) { return add_cell(type, std::span(vertices)); }

  /// The cell across a local facet; `none` at a border and before `connect`.
  int adjacent_cell(int c, int local_facet) const {
    return adjacent_cells_.empty() ? none : adjacent_cells_[max_cell_facets * c + local_facet];
  }

  /// Appends as facets those faces of the cells that no other cell shares, and connects the mesh.
  void add_border_facets();

 private:
  static constexpr int max_cell_facets = 6;

  void add_vertices(const Eigen::MatrixXd& rows);
  void check_indices(std::span<const int> vertices) const;
  std::vector<std::array<int, 2>> side_keys() const;
  void connect_facets();
  void connect_cells();

  std::vector<Eigen::Vector3d> vertices_;

  std::vector<int> facet_offsets_{0};
  std::vector<int> corner_vertices_;
  std::vector<int> adjacent_facets_;
  std::vector<std::array<int, 2>> edges_;

  std::vector<CellType> cell_types_;
  std::vector<int> cell_offsets_{0};
  std::vector<int> cell_vertices_;
  std::vector<int> adjacent_cells_;
};

}  // namespace geometry
