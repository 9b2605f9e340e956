/*
 * Derives lengths, neighbours, degrees and labels from a triangle list. All but the labelling go
 * through the list of unique edges, so an edge shared by two triangles counts once.
 */
#include "florvane/planar/measures.hpp"

#include <algorithm>
#include <cmath>

#include "geometry/edges.hpp"

namespace florvane {

std::vector<double> edge_lengths(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F) {
  const Eigen::MatrixXi edges = geometry::unique_edges(F);
  std::vector<double> lengths(edges.rows());
  for (int e = 0; e < edges.rows(); ++e) lengths[e] = (V.row(edges(e, 0)) - V.row(edges(e, 1))).norm();
  return lengths;
}

double median_edge_length(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F) { return median(edge_lengths(V, F)); }

IndexLists adjacency_list(const Eigen::MatrixXi& F) {
  // An empty matrix has no largest coefficient to size the result by.
  if (F.size() == 0) return {};
  IndexLists neighbours(F.maxCoeff() + 1);
  // The edges come sorted, so every list grows in ascending order.
  const Eigen::MatrixXi edges = geometry::unique_edges(F);
  for (const auto edge : edges.rowwise()) {
    neighbours[edge[0]].push_back(edge[1]);
    neighbours[edge[1]].push_back(edge[0]);
  }
  return neighbours;
}

Eigen::VectorXi vertex_degree(const Eigen::MatrixXi& F) {
  if (F.size() == 0) return {};
  Eigen::VectorXi degree = Eigen::VectorXi::Zero(F.maxCoeff() + 1);
  const Eigen::MatrixXi edges = geometry::unique_edges(F);
  // Each edge row holds both of its ends, so one pass over all entries credits each edge to either
  // end.
  for (const int vertex : edges.reshaped()) ++degree[vertex];
  return degree;
}

Eigen::VectorXd triangle_region_list(const Eigen::VectorXi& labels, const Eigen::MatrixXi& F) {
  Eigen::VectorXd regions(F.rows());
  for (int t = 0; t < F.rows(); ++t) {
    // With six labels, a triangle with corners 2, 5 and 9 takes label 5, since corner 9 is not
    // covered.
    int highest = -1;
    for (const int vertex : F.row(t))
      if (vertex < labels.size()) highest = std::max(highest, vertex);
    regions[t] = highest < 0 ? 0 : labels[highest];
  }
  return regions;
}

}  // namespace florvane
