/*
 * Answers path and size-grading queries with one Dijkstra search that takes many starts, each with
 * its own initial length. The search yields every reached vertex once, with its length, origin and
 * predecessor, and the callers differ only in their starts and in what they store. Edge weights
 * must not be negative, since the first arrival at a vertex is final.
 */
#include "florvane/planar/shortest_paths.hpp"

#include <limits>
#include <queue>
#include <tuple>

#include "geometry/edges.hpp"

namespace florvane {
namespace {

using Graph = std::vector<std::vector<edge>>;

/// The end of a path.
struct Arrival {
  double length;
  int origin;
  int vertex;
  int previous;

  /// The shortest path is the greatest, as a heap wants it.
  bool operator<(const Arrival& other) const {
    // Equal lengths are ordered by origin and then by vertex, the higher one leaving the heap
    // first, so results do not depend on the order of insertion.
    return std::tie(other.length, origin, vertex) < std::tie(length, other.origin, other.vertex);
  }
};

/// The shortest arrival at every vertex that the starts reach, in order of length.
std::vector<Arrival> shortest_arrivals(const Graph& graph, const std::vector<Arrival>& starts) {
  std::vector<Arrival> arrivals;
  std::vector<bool> reached(graph.size());
  for (std::priority_queue<Arrival> queue(starts.begin(), starts.end()); !queue.empty();) {
    const Arrival arrival = queue.top();
    queue.pop();
    // A vertex may be queued once per edge that leads to it. The shortest entry comes out first,
    // and later ones are stale.
    if (reached[arrival.vertex]) continue;
    reached[arrival.vertex] = true;
    arrivals.push_back(arrival);
    for (const edge& step : graph[arrival.vertex])
      if (!reached[step.to]) queue.push({arrival.length + step.weight, arrival.origin, step.to, arrival.vertex});
  }
  return arrivals;
}

// Lengths are taken over all columns of `V`, and each edge is entered in both directions.
Graph mesh_graph(const Eigen::MatrixXd& V, const Eigen::MatrixXi& simplices, double weight_per_length) {
  const IndexLists neighbours = adjacency_graph(V, simplices);
  Graph graph(V.rows());
  for (int from = 0; from < V.rows(); ++from)
    for (const int to : neighbours[from])
      graph[from].push_back({from, to, weight_per_length * (V.row(from) - V.row(to)).norm()});
  return graph;
}

}  // namespace

ShortestPaths dijkstra(const Graph& graph, int source) {
  // These defaults remain for vertices that the search never reaches.
  ShortestPaths paths{std::vector(graph.size(), -1), std::vector(graph.size(), std::numeric_limits<int>::max())};
  for (const Arrival& arrival : shortest_arrivals(graph, {{0, source, source, source}})) {
    paths.prev[arrival.vertex] = arrival.previous;
    paths.dist[arrival.vertex] = static_cast<int>(arrival.length);
  }
  return paths;
}

IndexLists adjacency_graph(const Eigen::MatrixXd& V, const Eigen::MatrixXi& simplices) {
  const Eigen::MatrixXi edges = geometry::unique_edges(simplices);
  // Sized by the rows of `V`, so vertices outside all simplices get an empty list.
  IndexLists neighbours(V.rows());
  for (const auto& ends : edges.rowwise()) {
    neighbours[ends(0)].push_back(ends(1));
    neighbours[ends(1)].push_back(ends(0));
  }
  return neighbours;
}

void dijkstra_grading(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, Eigen::VectorXd& sizes, double gradation,
                      const std::vector<int>& sources) {
  std::vector<Arrival> starts;
  starts.reserve(sources.size());
  for (const int source : sources) starts.push_back({0, source, source, source});
  // A source that is its own origin arrives with length 0 and keeps its size, so the sizes read
  // through `origin` are still the input values.
  for (const Arrival& arrival : shortest_arrivals(mesh_graph(V, F, 1), starts))
    sizes(arrival.vertex) = arrival.length * gradation + sizes(arrival.origin);
}

void limit_gradation(const Eigen::MatrixXd& V, const Eigen::MatrixXi& simplices, double slope, Eigen::VectorXd& sizes) {
  std::vector<Arrival> starts;
  starts.reserve(V.rows());
  // Every vertex starts at its own size, so its result is the least of all sizes plus `slope`
  // times the distance. With sizes 1 and 10, an edge of length 2 and a slope of 0.5, the second
  // size drops to 2.
  for (int vertex = 0; vertex < V.rows(); ++vertex) starts.push_back({sizes(vertex), vertex, vertex, vertex});
  for (const Arrival& arrival : shortest_arrivals(mesh_graph(V, simplices, slope), starts))
    sizes(arrival.vertex) = arrival.length;
}

}  // namespace florvane
