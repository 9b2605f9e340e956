#pragma once

#include <Eigen/Core>
#include <array>
#include <vector>

#include "orbenta/autogen/ReferenceCell.hpp"

// What the builders of spaces ask of a mesh, in the same terms for planar and volume meshes.

namespace orbenta {

class Mesh;
class Mesh3D;
namespace Navigation3D {
struct Index;
}

/// An edge of a planar element or a face of a volume element.
struct Side {
  int id;        ///< of the edge or face
  int neighbor;  ///< the element across it; -1 on the boundary
};

/// A triangle, quad, tetrahedron or hexahedron of a mesh, numbered as its reference cell. The mesh must outlive it.
class ElementTopology {
 public:
  ElementTopology(const Mesh& mesh, int element);

  int element() const { return element_; }
  Shape shape() const { return shape_; }
  const ReferenceCell& cell() const { return reference_cell(shape_); }

  int n_corners() const { return static_cast<int>(cell().corners.rows()); }
  int n_edges() const { return static_cast<int>(cell().edges.size()); }
  int n_sides() const { return static_cast<int>(cell().facets.size()); }

  /// From local numbers to the mesh.
  int vertex(int corner) const { return vertices_[corner]; }
  int edge(int local_edge) const;
  Side side(int local_side) const;

  /// From the mesh to local numbers. These throw `std::invalid_argument` for what the element does not have.
  int corner_at(int vertex) const;
  std::vector<int> corners_at(const std::vector<int>& vertices) const;
  int local_side(int side_id) const;

  /// The reference coordinates in `other` of a reference point of this element on a vertex, edge or face of both.
  Eigen::RowVectorXd transfer(const Eigen::RowVectorXd& point, const ElementTopology& other) const;

 private:
  const Mesh* mesh_;
  int element_;
  Shape shape_;
  std::array<int, 8> vertices_ = {};
};

/// The vertices of the face of `index`, from its vertex along its edge.
std::vector<int> vertices_around_face(const Mesh3D& mesh, const Navigation3D::Index& index);

struct PolytopeSide : Side {
  std::vector<int> vertices;  ///< in the direction of the polygon, or clockwise from outside the polyhedron
};

/// The sides of a polygon or polyhedron, in the order of the mesh.
std::vector<PolytopeSide> polytope_sides(const Mesh& mesh, int element);

}  // namespace orbenta
