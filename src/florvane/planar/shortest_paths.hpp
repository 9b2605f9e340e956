#pragma once

#include <Eigen/Core>
#include <vector>

#include "florvane/planar/measures.hpp"

namespace florvane {

/// A directed edge of a graph, with its length.
struct edge {
  int from;
  int to;
  double weight;
};

struct ShortestPaths {
  std::vector<int> prev;  ///< The vertex before each on its path: itself for the source, -1 if out of reach.
  std::vector<int> dist;  ///< The length of that path, rounded down; the largest int if out of reach.
};

/// `graph[v]` lists the edges that leave v.
ShortestPaths dijkstra(const std::vector<std::vector<edge>>& graph, int source);

/// The neighbours along the edges of `simplices` (triangles or tetrahedra), ascending, with one list per row of `V`.
IndexLists adjacency_graph(const Eigen::MatrixXd& V, const Eigen::MatrixXi& simplices);

/// Gives each vertex the size of its nearest source plus `gradation` times the distance to it along the edges. Of
/// equally near sources the highest wins. Vertices that no source reaches keep their sizes.
void dijkstra_grading(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, Eigen::VectorXd& sizes, double gradation,
                      const std::vector<int>& sources);

/// Lowers sizes until none grows faster than `slope` along an edge of `simplices`.
void limit_gradation(const Eigen::MatrixXd& V, const Eigen::MatrixXi& simplices, double slope, Eigen::VectorXd& sizes);

}  // namespace florvane
