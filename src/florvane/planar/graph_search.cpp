/*
 * Searches vertices along their neighbour lists: depth first with a stack to label groups, breadth
 * first with a queue to count edges from seeds. `find_points` turns the labels into lists of
 * vertices.
 */
#include "florvane/planar/graph_search.hpp"

#include "florvane/planar/index_sets.hpp"

namespace florvane {

Eigen::VectorXi region_grow(const IndexLists& adjacency, const std::vector<bool>& flagged) {
  Eigen::VectorXi labels = Eigen::VectorXi::Zero(std::ssize(flagged));
  const auto is_waiting = [&](int vertex) { return flagged[vertex] && labels(vertex) == 0; };
  for (int start = 0, label = 0; start < labels.size(); ++start) {
    if (!is_waiting(start)) continue;
    ++label;
    for (std::vector<int> open{start}; !open.empty();) {
      const int vertex = open.back();
      open.pop_back();
      // A vertex can be stacked by several neighbours before its turn; only the first visit labels
      // it.
      if (!is_waiting(vertex)) continue;
      labels(vertex) = label;
      // `flagged` may be longer than `adjacency`; a vertex beyond its end has no neighbours to
      // follow.
      if (vertex < std::ssize(adjacency)) append(open, adjacency[vertex]);
    }
  }
  return labels;
}

IndexLists find_points(const Eigen::VectorXi& labels) {
  IndexLists groups(labels.size() > 0 ? labels.maxCoeff() : 0);
  for (int vertex = 0; vertex < labels.size(); ++vertex)
    if (labels(vertex) > 0) groups[labels(vertex) - 1].push_back(vertex);
  return groups;
}

Hops hops_from(const IndexLists& adjacency, const std::vector<int>& seeds, int limit) {
  Hops hops{std::vector<int>(adjacency.size(), -1), seeds};
  for (const int seed : seeds) hops.count[seed] = 0;
  // `reached` is also the queue and grows during the loop, which therefore goes by index, not by
  // iterator.
  for (std::size_t next = 0; next < hops.reached.size(); ++next) {
    const int vertex = hops.reached[next];
    if (hops.count[vertex] >= limit) continue;
    for (const int neighbour : adjacency[vertex])
      if (hops.count[neighbour] < 0) hops.count[neighbour] = hops.count[vertex] + 1, hops.reached.push_back(neighbour);
  }
  return hops;
}

}  // namespace florvane
