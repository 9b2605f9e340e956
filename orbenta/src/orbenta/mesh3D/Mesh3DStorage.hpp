#pragma once

#include <Eigen/Core>
#include <array>
#include <boost/container/small_vector.hpp>
#include <vector>

// The records of a volume mesh. They refer to each other by id, which is the position in the storage's vectors.

namespace orbenta {

/// The lists of a tetrahedron and of its faces fit inside their records, so a walk follows no further pointers and
/// building a mesh hardly allocates.
using IdList = boost::container::small_vector<int, 6>;

// NOLINTBEGIN(bugprone-exception-escape): a list that is moved takes over a buffer or fits inline, and cannot throw.

struct Vertex {
  IdList neighbor_vertices;  ///< Entry i is the other end of `neighbor_edges[i]`.
  IdList neighbor_edges;     ///< Ascending, as are the next two.
  IdList neighbor_faces;
  IdList neighbor_elements;
  bool boundary = false;
};

struct Edge {
  std::array<int, 2> vertices{};  ///< The smaller id first. Edges are sorted by this pair.
  IdList neighbor_faces;          ///< Ascending, as is the next.
  IdList neighbor_elements;
  bool boundary = false;
};

struct Face {
  IdList vertices;           ///< A cycle.
  IdList edges;              ///< Entry j joins the vertices j and j + 1.
  IdList neighbor_elements;  ///< One or two, ascending.
  bool boundary = false;
};

struct Element {
  /// Ascending, except in a hexahedron: there 0 to 3 go round a face and 4 + i lies across an edge from i.
  IdList vertices;
  IdList edges;  ///< Ascending.
  IdList faces;
  /// Per face, whether its cycle winds counter-clockwise seen from outside this element. One that was loaded inside
  /// out, and is no tetrahedron, may have all of them the wrong way round.
  boost::container::small_vector<bool, 8> face_flips;
  bool hex = false;
  /// A point from which the whole element is visible.
  Eigen::Vector3d kernel = Eigen::Vector3d::Zero();
};

// NOLINTEND(bugprone-exception-escape)

enum class MeshType {
  Surface,      ///< Faces only.
  Tetrahedral,  ///< Built from tetrahedra alone.
  General,      ///< Any mix of tetrahedra, hexahedra and star-shaped polyhedra.
  Hexahedral,   ///< Hexahedra given by their vertices alone.
};

/// A builder fills `points`, the faces' `vertices` and the elements' `faces`, `face_flips`, `hex` and `kernel`;
/// `MeshProcessing3D::build_connectivity` derives the rest.
struct Mesh3DStorage {
  MeshType type = MeshType::Surface;
  Eigen::Matrix3Xd points;  ///< One column per vertex.
  std::vector<Vertex> vertices;
  std::vector<Edge> edges;
  std::vector<Face> faces;
  std::vector<Element> elements;

  /// The mean position of some vertices.
  Eigen::Vector3d barycenter(const IdList& vertex_ids) const {
    Eigen::Vector3d sum = Eigen::Vector3d::Zero();
    for (const int vertex : vertex_ids) sum += points.col(vertex);
    return sum / static_cast<double>(vertex_ids.size());
  }
};

}  // namespace orbenta
