/*
 * Sorts the points by x and, for each one, walks outwards through that order while a heap keeps
 * the nearest earlier rows found so far.
 */
#include "geometry/nearest_predecessors.hpp"

#include <algorithm>
#include <numeric>
#include <queue>

namespace geometry {

std::vector<std::vector<int>> nearest_predecessors(const Eigen::MatrixXd& points, int count) {
  const int n = static_cast<int>(points.rows());
  std::vector<int> by_x(n);
  std::iota(by_x.begin(), by_x.end(), 0);
  std::ranges::sort(by_x, {}, [&](int i) { return points(i, 0); });
  const Eigen::Matrix2Xd sorted = points(by_x, Eigen::seqN(0, 2)).transpose();

  std::vector<std::vector<int>> neighbours(n);
  for (int rank = 0; rank < n; ++rank) {
    std::priority_queue<std::pair<double, int>> found;
    // The top of the heap is the farthest point kept. Once the heap is full, a point at that same
    // distance no longer gets in.
    const auto among_nearest = [&](double squared_distance) {
      return std::ssize(found) < count || squared_distance < found.top().first;
    };
    const auto consider = [&](int other) {
      const Eigen::Vector2d offset = sorted.col(other) - sorted.col(rank);
      if (by_x[other] < by_x[rank] && among_nearest(offset.squaredNorm())) {
        found.emplace(offset.squaredNorm(), by_x[other]);
        if (std::ssize(found) > count) found.pop();
      }
      // Points further along are at least this far away in x. With `count` 1 and a neighbour kept
      // at distance 5, this side ends at the first x offset of 5 or more, even if that point is a
      // later row.
      return among_nearest(offset.x() * offset.x());
    };
    // Sweep to both sides until x alone rules out the rest.
    bool leftwards = true;
    bool rightwards = true;
    for (int step = 1; leftwards || rightwards; ++step) {
      leftwards = leftwards && rank - step >= 0 && consider(rank - step);
      rightwards = rightwards && rank + step < n && consider(rank + step);
    }
    // The heap gives up its farthest point first, so each list runs from far to near.
    for (; !found.empty(); found.pop()) neighbours[by_x[rank]].push_back(found.top().second);
  }
  return neighbours;
}

}  // namespace geometry
