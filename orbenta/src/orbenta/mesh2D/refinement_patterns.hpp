#pragma once

#include <Eigen/Core>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

// Quad meshes as matrices: `V` is n x 3 and `F` is m x 4. Edge k of a quad joins its corners k and k + 1.

namespace orbenta {

struct EdgeAdjacency {
  std::vector<std::pair<int, int>> edges;       ///< (smaller vertex, larger vertex), sorted.
  Eigen::MatrixXi quad_to_edge;                 ///< m x 4.
  Eigen::MatrixXi quad_to_quad;                 ///< m x 4: the quad across each edge, or -1.
  std::vector<std::vector<int>> opposite;       ///< Per edge, the edges that face it across a quad.
  std::vector<std::pair<int, int>> quad_pairs;  ///< (lower quad, higher quad) per shared edge, in edge order.
};

EdgeAdjacency edge_adjacency_graph(const Eigen::MatrixXi& F);

/// What lies across an edge of a quad.
struct QuadNeighbor {
  int quad;       ///< -1 for nothing.
  int edge;       ///< The same edge as that quad counts it.
  bool reversed;  ///< That quad runs along the edge the other way.
};

/// Takes points of the unit square, one per row, into a quad.
using PatternMap = std::function<Eigen::MatrixXd(const Eigen::MatrixXd& uv, int quad)>;
using PatternCorrespondence = std::function<QuadNeighbor(int quad, int edge)>;

struct PatternMesh {
  Eigen::MatrixXd vertices;  ///< The welded vertices first, then the others quad by quad.
  Eigen::MatrixXi elements;  ///< Quad by quad, in the pattern's order.
  Eigen::VectorXi parents;   ///< Per vertex, the last quad that holds it.
};

/// Places a copy of the pattern (`PV`, `PF`), a mesh of a square, in every quad and welds the copies along shared
/// edges. By default the map is bilinear and neighbours are found by their vertices.
/// Logs an error and returns nothing unless all four sides of the pattern match and read the same both ways.
std::optional<PatternMesh> instantiate_pattern(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F,
                                               const Eigen::MatrixXd& PV, const Eigen::MatrixXi& PF,
                                               const PatternMap& map = {},
                                               const PatternCorrespondence& correspondence = {});

/// Splits every quad into four.
PatternMesh refine_quad_mesh(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F);

}  // namespace orbenta
