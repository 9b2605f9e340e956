#pragma once

#include <Eigen/Core>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "geometry/IndexedMesh.hpp"
#include "orbenta/mesh/ElementType.hpp"
#include "orbenta/utils/types.hpp"

namespace orbenta {

/// What planar and volume finite-element meshes have in common. The elements are the faces of a planar mesh and the
/// cells of a volume mesh. Ids count from 0 and are not checked. Any number of threads may query one mesh.
class Mesh {
 public:
  struct BoundingBox {
    RowVectorNd min, max;
  };
  /// Row i of `p0` and of `p1` are the two ends of segment i.
  struct Segments {
    Eigen::MatrixXd p0, p1;
  };
  /// Element e owns the rows `ranges[e]` to `ranges[e + 1] - 1` of `triangles`. Elements share no points.
  struct Triangulation {
    Eigen::MatrixXi triangles;
    Eigen::MatrixXd points;
    std::vector<int> ranges;
  };
  /// The geometry nodes inside a curved primitive, one per row; none where it is straight.
  /// Those of an edge run from `vertices[0]` to `vertices[1]`.
  template <int Corners>
  struct InteriorNodes {
    std::array<int, Corners> vertices{};
    Eigen::MatrixXd nodes;
  };
  using EdgeNodes = InteriorNodes<2>;
  using FaceNodes = InteriorNodes<3>;
  using BoundaryMarker = std::function<int(const RowVectorNd& barycenter)>;

  virtual ~Mesh() = default;

  // Building. Each of these leaves the mesh connected, tagged and straight-sided, and the boundary ids stale.
  // One that returns false leaves the mesh as it was.

  /// Reads a planar or volume mesh from a file of one of the formats of `create_mesh`.
  virtual bool load(const std::string& path) = 0;
  virtual bool load(const geometry::IndexedMesh& source) = 0;
  /// `V` has one vertex per row; `F` one triangle or quad (planar mesh) or one tetrahedron (volume mesh) per row.
  virtual bool build_from_matrices(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F) = 0;
  /// Refines uniformly `n` times. `t` chooses how a planar mesh splits polygons; `parents` is only appended to by
  /// volume meshes that are not purely tetrahedral.
  virtual void refine(int n, double t, std::vector<int>& parents) = 0;

  /// Curves the simplices. `nodes[e]` lists the rows of `V` that are the nodes of element e, in Gmsh's order.
  /// Quadratic and cubic elements keep their nodes; quartic ones only raise the geometric order.
  void attach_higher_order_nodes(const Eigen::MatrixXd& V, const std::vector<std::vector<int>>& nodes);

  /// Moves and scales the mesh so that its box starts at the origin and has a longest side of 1.
  /// A mesh of no extent stays as it is.
  virtual void normalize() = 0;

  /// False if the file could not be written in full.
  virtual bool save(const std::string& path) const = 0;

  // Topology.

  virtual bool is_volume() const = 0;
  int dimension() const { return is_volume() ? 3 : 2; }
  int n_elements() const { return is_volume() ? n_cells() : n_faces(); }
  virtual int n_cells() const = 0;
  virtual int n_faces() const = 0;
  virtual int n_edges() const = 0;
  virtual int n_vertices() const = 0;
  /// The smaller id first.
  virtual std::array<int, 2> edge_vertices(int edge) const = 0;

  virtual bool is_boundary_vertex(int vertex) const = 0;
  virtual bool is_boundary_edge(int edge) const = 0;
  /// Always false in a planar mesh.
  virtual bool is_boundary_face(int face) const = 0;
  /// Planar: the element has a boundary edge. Volume: it has a boundary face or a boundary vertex.
  virtual bool is_boundary_element(int element) const = 0;

  // Element tags.

  const std::vector<ElementType>& elements_tag() const { return elements_tag_; }
  void set_tag(int element, ElementType tag) { elements_tag_[element] = tag; }
  virtual void compute_elements_tag() = 0;
  /// Planar meshes only: tags again, but keeps the elements that were set to `InteriorPolytope`.
  virtual void update_elements_tag() {}

  bool is_simplex(int element) const { return elements_tag_[element] == ElementType::Simplex; }
  bool is_cube(int element) const;
  bool is_spline_compatible(int element) const;
  bool is_polytope(int element) const;

  // Geometry. Points have `dimension()` coordinates; matrices hold one per row.

  /// 1 for straight sides; 2 to 4 after `attach_higher_order_nodes`.
  int geometric_order() const { return geometric_order_; }

  virtual RowVectorNd point(int vertex) const = 0;
  RowVectorNd edge_barycenter(int edge) const;
  virtual RowVectorNd face_barycenter(int face) const = 0;
  virtual RowVectorNd cell_barycenter(int cell) const = 0;
  Eigen::MatrixXd edge_barycenters() const;
  Eigen::MatrixXd face_barycenters() const;
  Eigen::MatrixXd cell_barycenters() const;
  Eigen::MatrixXd compute_element_barycenters() const { return is_volume() ? cell_barycenters() : face_barycenters(); }
  /// Two empty points for a mesh without vertices.
  BoundingBox bounding_box() const;

  /// The measures of boundary primitives: a volume mesh answers 0 for lengths, a planar one for areas.
  virtual double edge_length(int /*edge*/) const { return 0; }
  virtual double quad_area(int /*face*/) const { return 0; }
  virtual double tri_area(int /*face*/) const { return 0; }

  /// Every edge once, in the order of the ids.
  Segments get_edges() const;
  /// The edges of each selected element in turn, so that shared edges repeat.
  virtual Segments get_edges(const std::vector<bool>& selected_elements) const = 0;
  /// Triangles that cover each planar element, or the surface of each cell, for display.
  virtual Triangulation triangulate_faces() const = 0;

  // Boundary ids: one per edge of a planar mesh or face of a volume mesh, -1 inside.

  const std::vector<int>& boundary_ids() const { return boundary_ids_; }
  int get_boundary_id(int primitive) const { return boundary_ids_[primitive]; }
  void compute_boundary_ids(const BoundaryMarker& marker);
  /// By the first side of the bounding box that is closer than `eps` to the barycenter:
  /// smallest x 1, y 2, z 5; largest x 3, y 4, z 6; none 7.
  void compute_boundary_ids(double eps);
  /// Line i holds the id of primitive i. Primitives without a line keep their id, or get 0 if they had none.
  /// Logs an error and returns false if the file cannot be read.
  bool load_boundary_ids(const std::string& path);

 protected:
  /// Reads a Gmsh file and builds the mesh from it, curved.
  bool load_gmsh(const std::string& path);

  /// Forgets all curvature.
  void clear_higher_order_nodes();
  /// The edge between two vertices of an element, or the face of an element with these corners; -1 if there is none.
  virtual int find_edge(int element, int a, int b) const = 0;
  virtual int find_triangle(int element, const std::array<int, 3>& corners) const = 0;

  /// Node `i` of the `n` inside `edge`, counted from 1 at the end `from`.
  RowVectorNd node_on_edge(int edge, int from, int n, int i) const;
  /// Node (i, j) of a triangle or quad with `n` per direction; i runs towards the second corner, j towards the last.
  RowVectorNd node_in_triangle(int face, std::array<int, 3> corners, int n, int i, int j) const;
  RowVectorNd node_in_quad(std::array<int, 4> corners, int n, int i, int j) const;

  /// The segments between pairs of vertices.
  Segments segments_between(const std::vector<std::array<int, 2>>& ends) const;
  /// The end of `normalize`, once the vertices have gone from p to (p - before.min) / size.
  void finish_normalization(const BoundingBox& before, double size);

  std::vector<ElementType> elements_tag_;

 private:
  void attach_edge_nodes(int element, int order, const Eigen::MatrixXd& V, const std::vector<int>& nodes);
  void attach_face_nodes(int element, const Eigen::MatrixXd& V, const std::vector<int>& nodes);
  int n_boundary_primitives() const { return is_volume() ? n_faces() : n_edges(); }

  std::vector<int> boundary_ids_;
  int geometric_order_ = 1;
  std::vector<EdgeNodes> edge_nodes_;
  std::vector<FaceNodes> face_nodes_;
};

}  // namespace orbenta
