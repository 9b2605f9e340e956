#pragma once

#include <Eigen/Core>
#include <utility>
#include <vector>

namespace florvane {

/// Corner tables for walking over a list of faces. Corner c of face f has the number f * face_size + c.
struct NavigationData {
  explicit NavigationData(const Eigen::MatrixXi& F);

  int face_size;
  std::vector<int> corner_vertex;
  /// The edge from each corner to the next corner of its face.
  std::vector<int> corner_edge;
  /// The face across that edge; -1 unless exactly two faces share it.
  std::vector<int> opposite_face;
  /// The ends of each edge, smaller first. Edges are numbered in ascending order of these pairs.
  std::vector<std::pair<int, int>> edge_vertices;
};

/// A vertex, an edge at that vertex and a face at that edge. Each `switch_` operation changes one of the three.
struct NavigationIndex {
  int vertex;
  int edge;
  int face;         ///< -1 after stepping off the mesh; such an index cannot be switched again.
  int face_corner;  ///< The corner of `vertex` in `face`.

  bool operator==(const NavigationIndex&) const = default;
};

/// Corner `corner` of face `face`, with the edge that runs to the next corner.
NavigationIndex index_from_face(const Eigen::MatrixXi& F, const NavigationData& data, int face, int corner);

NavigationIndex switch_vertex(const NavigationData& data, NavigationIndex index);
NavigationIndex switch_edge(const NavigationData& data, NavigationIndex index);
NavigationIndex switch_face(const NavigationData& data, NavigationIndex index);

}  // namespace florvane
