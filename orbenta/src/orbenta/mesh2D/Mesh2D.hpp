#pragma once

#include "orbenta/mesh/Mesh.hpp"
#include "orbenta/mesh2D/Navigation.hpp"

namespace orbenta {

/// A mesh of counter-clockwise triangles, quads and polygons in the xy-plane.
class Mesh2D final : public Mesh {
 public:
  using Index = Navigation::Index;

  /// Reads ".msh", ".obj" or ".mesh".
  bool load(const std::string& path) override;
  /// Refuses a mesh without elements, with an element that repeats a vertex or with an edge of three elements.
  bool load(const geometry::IndexedMesh& source) override;
  /// Throws `std::runtime_error` unless `F` has three or four columns.
  bool build_from_matrices(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F) override;
  /// Triangles and quads split into four. A polygon splits into quads around a kernel point if `t` <= 0, otherwise
  /// into a ring of quads around a copy of relative size `t`.
  /// Throws `std::invalid_argument` for a polygon that is not star-shaped, or for one with `t` >= 1.
  void refine(int n, double t, std::vector<int>& parents) override;
  void normalize() override;
  /// Writes ".obj" or, for triangles and quads, ".mesh".
  bool save(const std::string& path) const override;

  bool is_volume() const override { return false; }
  int n_cells() const override { return 0; }
  int n_faces() const override { return storage_.mesh.n_facets(); }
  int n_edges() const override { return storage_.mesh.n_edges(); }
  int n_vertices() const override { return storage_.mesh.n_vertices(); }
  std::array<int, 2> edge_vertices(int edge) const override { return storage_.mesh.edge(edge); }
  int n_face_vertices(int face) const { return storage_.mesh.facet_size(face); }
  int face_vertex(int face, int local_vertex) const { return storage_.mesh.facet(face)[local_vertex]; }

  bool is_boundary_vertex(int vertex) const override { return storage_.boundary_vertex[vertex]; }
  bool is_boundary_edge(int edge) const override { return storage_.boundary_edge[edge]; }
  bool is_boundary_face(int /*face*/) const override { return false; }
  bool is_boundary_element(int element) const override;

  void compute_elements_tag() override;
  void update_elements_tag() override;

  RowVectorNd point(int vertex) const override;
  void set_point(int vertex, const RowVectorNd& position);
  RowVectorNd face_barycenter(int face) const override;
  RowVectorNd cell_barycenter(int /*cell*/) const override { return RowVectorNd::Zero(2); }
  double edge_length(int edge) const override;
  using Mesh::get_edges;
  Segments get_edges(const std::vector<bool>& selected_elements) const override;
  Triangulation triangulate_faces() const override;

  /// Node `i` of the `n` inside the edge of `index`, counted from 1 at its vertex.
  /// It lies on the curved edge if that has exactly `n` geometry nodes, otherwise on the chord.
  RowVectorNd edge_node(const Index& index, int n, int i) const;
  /// Node (i, j), from 1, of a triangle or quad with `n` inner nodes per direction; i runs along the edge of `index`.
  /// Throws `std::invalid_argument` for a polygon.
  RowVectorNd face_node(const Index& index, int n, int i, int j) const;

  Index get_index_from_face(int face, int local_vertex = 0) const {
    return Navigation::get_index_from_face(storage_, face, local_vertex);
  }
  Index switch_vertex(const Index& index) const { return Navigation::switch_vertex(storage_, index); }
  Index switch_edge(const Index& index) const { return Navigation::switch_edge(storage_, index); }
  Index switch_face(const Index& index) const { return Navigation::switch_face(storage_, index); }
  /// One corner and one edge further around the face.
  Index next_around_face(const Index& index) const { return switch_edge(switch_vertex(index)); }

  const Mesh2DStorage& storage() const { return storage_; }
  const geometry::IndexedMesh& geo_mesh() const { return storage_.mesh; }
  const std::vector<int>& corner_to_edge() const { return storage_.edge_id; }

 private:
  int find_edge(int element, int a, int b) const override;
  int find_triangle(int element, const std::array<int, 3>& /*corners*/) const override { return element; }
  /// Becomes the given mesh, straight-sided and freshly tagged.
  void adopt(Mesh2DStorage prepared);

  Mesh2DStorage storage_;
};

}  // namespace orbenta
