/*
 * Finds the vertex loops around a patch of triangles in two ways. `boundary_loop` builds an
 * undirected graph of the edges with a face on one side only and walks it, dropping lobes on the
 * way. `outline` follows directed border edges and splits them into loops, using each edge up as
 * it goes. Both gather their candidates first and then return the longest.
 */
#include "florvane/planar/boundary_loop.hpp"

#include <algorithm>

#include "florvane/planar/navigation.hpp"
#include "geometry/edges.hpp"

namespace florvane {
namespace {

/// Walks from `start` until no neighbour is left to visit. A cycle that does not lead back to `start` is a lobe: its
/// vertices are taken off the path again and not visited any more.
std::vector<int> walk_from(const IndexLists& graph, int start) {
  enum class Mark { unseen, on_path, dropped };
  std::vector<Mark> marks(graph.size(), Mark::unseen);
  std::vector<int> path{start};
  marks[start] = Mark::on_path;

  while (true) {
    const int head = path.back();
    const int previous = path.size() > 1 ? path[path.size() - 2] : start;
    // Vertices on the path stay eligible, as meeting one again is how a lobe shows. Leaving out
    // `start` ends the walk once the loop is back beside it.
    const auto next = std::ranges::find_if(
        graph[head], [&](int v) { return v != start && v != previous && v != head && marks[v] != Mark::dropped; });
    if (next == graph[head].end()) return path;

    if (marks[*next] == Mark::unseen) {
      marks[*next] = Mark::on_path;
      path.push_back(*next);
    }
    // Does nothing after a push, as the path then ends at `*next`. Otherwise a path 0, 1, 2, 3, 4
    // that meets 2 again drops 4 and 3 and goes on from 2.
    for (; path.back() != *next; path.pop_back()) marks[path.back()] = Mark::dropped;
  }
}

/// Follows directed edges from `start`, using them up, and cuts off a loop whenever a vertex comes round again.
void cut_loops(IndexLists& successors, int start, std::vector<bool>& on_path, IndexLists& loops) {
  std::vector<int> path;
  for (int vertex = start;;) {
    if (on_path[vertex]) {
      const auto first = std::ranges::find(path, vertex);
      loops.emplace_back(first, path.end());
      // The walk 0, 1, 2, 3, 1 yields the loop 1, 2, 3 and leaves 0 on the path; 1 is put back
      // below if it has edges left.
      for (const int passed : loops.back()) on_path[passed] = false;
      path.erase(first, path.end());
    }
    if (successors[vertex].empty()) return;
    path.push_back(vertex);
    on_path[vertex] = true;
    vertex = successors[vertex].back();
    // `vertex` has already moved on, so the edge is removed from the vertex just left, now last on
    // the path.
    successors[path.back()].pop_back();
  }
}

}  // namespace

IndexLists boundary_graph(const Eigen::MatrixXi& F) {
  if (F.size() == 0) return {};
  const NavigationData navigation(F);
  IndexLists graph(F.maxCoeff() + 1);
  for (int face = 0; face < F.rows(); ++face) {
    for (int corner = 0; corner < F.cols(); ++corner) {
      const NavigationIndex index = index_from_face(F, navigation, face, corner);
      if (switch_face(navigation, index).face >= 0) continue;
      const int other = switch_vertex(navigation, index).vertex;
      // A boundary edge belongs to one face and so comes up once, which is why both ends are
      // entered here.
      graph[index.vertex].push_back(other);
      graph[other].push_back(index.vertex);
    }
  }
  return graph;
}

Eigen::VectorXi boundary_loop(const Eigen::MatrixXi& F) {
  // Vertices are renumbered by rank, so that 7, 900 and 12 become 0, 2 and 1 and the graph has no
  // gaps.
  std::vector<int> vertices(F.data(), F.data() + F.size());
  std::ranges::sort(vertices);
  vertices.erase(std::ranges::unique(vertices).begin(), vertices.end());
  const auto local_index = [&](int v) {
    return static_cast<int>(std::ranges::lower_bound(vertices, v) - vertices.begin());
  };
  const IndexLists graph = boundary_graph(F.unaryExpr(local_index));

  IndexLists paths;
  std::vector<bool> visited(graph.size(), false);
  for (int start = 0; start < std::ssize(graph); ++start) {
    if (graph[start].size() != 2 || visited[start]) continue;
    std::vector<int> path = walk_from(graph, start);
    // The vertices of a dropped lobe are not in `path`, so they stay unvisited and can start a
    // walk of their own.
    for (const int vertex : path) visited[vertex] = true;
    if (path.size() != 3) paths.push_back(std::move(path));
  }
  return path_to_vecXi(get_longest_path(paths)).unaryExpr([&](int local) { return vertices[local]; });
}

Eigen::VectorXi outline(const Eigen::MatrixXi& F) {
  if (F.size() == 0) return {};
  IndexLists successors(F.maxCoeff() + 1);
  const Eigen::MatrixXi border = geometry::border_edges(F);
  for (const auto edge : border.rowwise()) successors[edge[0]].push_back(edge[1]);

  IndexLists loops;
  std::vector<bool> on_path(successors.size(), false);
  for (int start = 0; start < std::ssize(successors); ++start)
    if (!successors[start].empty()) cut_loops(successors, start, on_path, loops);
  return path_to_vecXi(get_longest_path(loops));
}

std::vector<int> get_longest_path(const IndexLists& paths) {
  // The largest element of an empty list would be its end, which must not be dereferenced.
  if (paths.empty()) return {};
  return *std::ranges::max_element(paths, {}, std::ranges::size);
}

Eigen::VectorXi path_to_vecXi(const std::vector<int>& path) {
  return Eigen::VectorXi::Map(path.data(), std::ssize(path));
}

}  // namespace florvane
