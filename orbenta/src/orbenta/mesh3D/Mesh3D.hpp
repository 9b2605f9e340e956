#pragma once

#include "orbenta/mesh/Mesh.hpp"
#include "orbenta/mesh3D/Navigation3D.hpp"

namespace orbenta {

/// A mesh of tetrahedra, hexahedra and star-shaped polyhedra.
class Mesh3D final : public Mesh {
 public:
  using Index = Navigation3D::Index;
  using NavigationFunction = std::function<Index(Index)>;

  /// Reads ".hybrid", ".msh" (its tetrahedra), ".obj" or ".mesh".
  bool load(const std::string& path) override;
  /// Takes the cells of `source`, turning inverted tetrahedra over. Without cells, its facets bound one polyhedron,
  /// whose kernel point is the last vertex if no facet uses that. Refuses a mesh without elements, with an element that
  /// is not closed or with a face of three elements.
  bool load(const geometry::IndexedMesh& source) override;
  bool build_from_matrices(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F) override;
  /// A mesh built from tetrahedra alone splits each into eight. In any other, hexahedra split into eight and the rest
  /// into layers of hexahedra around a core, and `parents` gains the parent of each element, level after level.
  void refine(int n, double t, std::vector<int>& parents) override;
  void normalize() override;
  /// Writes the ".hybrid" format, with six digits.
  bool save(const std::string& path) const override;
  /// Writes only the given elements and `n_rings` rings of their vertex neighbours, but all vertices.
  bool save(const std::vector<int>& elements, int n_rings, const std::string& path) const;

  /// Replaces the vertices of `storage` by those of `source`; a surface storage also gets its facets, connected.
  static void geomesh_2_mesh_storage(const geometry::IndexedMesh& source, Mesh3DStorage& storage);

  bool is_volume() const override { return true; }
  int n_cells() const override { return static_cast<int>(storage_.elements.size()); }
  int n_faces() const override { return static_cast<int>(storage_.faces.size()); }
  int n_edges() const override { return static_cast<int>(storage_.edges.size()); }
  int n_vertices() const override { return static_cast<int>(storage_.points.cols()); }
  std::array<int, 2> edge_vertices(int edge) const override { return storage_.edges[edge].vertices; }

  bool is_boundary_vertex(int vertex) const override { return storage_.vertices[vertex].boundary; }
  bool is_boundary_edge(int edge) const override { return storage_.edges[edge].boundary; }
  bool is_boundary_face(int face) const override { return storage_.faces[face].boundary; }
  bool is_boundary_element(int element) const override;

  void compute_elements_tag() override;

  RowVectorNd point(int vertex) const override { return storage_.points.col(vertex).transpose(); }
  /// A point from which the whole cell is visible.
  RowVectorNd kernel(int cell) const { return storage_.elements[cell].kernel.transpose(); }
  RowVectorNd face_barycenter(int face) const override;
  RowVectorNd cell_barycenter(int cell) const override;
  double quad_area(int face) const override;
  double tri_area(int face) const override;
  using Mesh::get_edges;
  Segments get_edges(const std::vector<bool>& selected_elements) const override;
  /// Fans every face of every cell around its barycenter, wound away from the cell's barycenter.
  Triangulation triangulate_faces() const override;

  /// Node `i` of the `n` inside the edge of `index`, counted from 1 at its vertex.
  /// It lies on the curved edge if that has exactly `n` geometry nodes, otherwise on the chord.
  RowVectorNd edge_node(const Index& index, int n, int i) const;
  /// Node (i, j), from 1, of a face with `n` inner nodes per direction; i runs along the edge of `index`.
  /// Throws `std::invalid_argument` on a polyhedron.
  RowVectorNd face_node(const Index& index, int n, int i, int j) const;
  /// The same inside a hexahedron, k leading away from the face of `index`. The barycenter of a tetrahedron, and of any
  /// cell if `n` is 1.
  RowVectorNd cell_node(const Index& index, int n, int i, int j, int k) const;

  Index get_index_from_element_face(int element) const {
    return Navigation3D::get_index_from_element_face(storage_, element);
  }
  Index get_index_from_element_face(int element, int local_face, int local_vertex) const {
    return Navigation3D::get_index_from_element_face(storage_, element, local_face, local_vertex);
  }
  Index get_index_from_element_edge(int element, int a, int b) const {
    return Navigation3D::get_index_from_element_edge(storage_, element, a, b);
  }
  Index get_index_from_element_tri(int element, int a, int b, int c) const {
    return Navigation3D::get_index_from_element_tri(storage_, element, a, b, c);
  }
  Index switch_vertex(const Index& index) const { return Navigation3D::switch_vertex(storage_, index); }
  Index switch_edge(const Index& index) const { return Navigation3D::switch_edge(storage_, index); }
  Index switch_face(const Index& index) const { return Navigation3D::switch_face(storage_, index); }
  Index switch_element(const Index& index) const { return Navigation3D::switch_element(storage_, index); }
  /// One corner and one edge further around the face.
  Index next_around_face(const Index& index) const { return switch_edge(switch_vertex(index)); }

  // Walks over a hexahedron from a handle that leads from corner 0 to corner 1 on the face 0123; corner 4 + i lies
  // across an edge from corner i. The functions must not outlive the mesh.

  /// To the faces 4567, 0123, 1265, 0374, 2376 and 0154, each at its first corner heading for its second.
  std::array<NavigationFunction, 6> to_face_functions() const;
  /// To the corners 0 to 7.
  std::array<NavigationFunction, 8> to_vertex_functions() const;
  /// To the edges 01, 12, 23, 30, 04, 15, 26, 37, 45, 56, 67 and 74, each at its first corner.
  std::array<NavigationFunction, 12> to_edge_functions() const;

  /// The vertices at 000, 100, 110, 010, 001, 101, 111 and 011 of the reference cube.
  std::array<int, 8> get_ordered_vertices_from_hex(int element) const;
  /// The vertices at 000, 100, 010 and 001 of the reference tetrahedron, positively oriented.
  std::array<int, 4> get_ordered_vertices_from_tet(int element) const;

  const Mesh3DStorage& storage() const { return storage_; }

 private:
  int find_edge(int element, int a, int b) const override;
  int find_triangle(int element, const std::array<int, 3>& corners) const override;
  /// Becomes the mesh of these faces and elements, unless they cannot be navigated.
  bool adopt(Mesh3DStorage storage);
  /// The first four vertices of the walk around the face of `index`.
  std::array<int, 4> four_corners(Index index) const;

  Mesh3DStorage storage_;
};

}  // namespace orbenta
