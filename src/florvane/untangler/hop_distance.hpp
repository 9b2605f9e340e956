#pragma once

#include <cstddef>
#include <vector>

namespace florvane::PointsUntangler {

/// Hop counts stop growing here.
constexpr int far_away = 1000;

/// Breadth-first search. `hops` holds 0 at the sources and `far_away` elsewhere, and comes back with the distance
/// to the nearest source. `neighbours(i)` gives a range of indices into `hops`.
template <class Neighbours>
void spread_hops(std::vector<int>& hops, const Neighbours& neighbours) {
  std::vector<int> queue;
  for (int i = 0; i < std::ssize(hops); ++i)
    if (hops[i] == 0) queue.push_back(i);

  for (std::size_t head = 0; head < queue.size(); ++head) {
    const int from = queue[head];
    for (const int to : neighbours(from)) {
      if (to < 0 || to >= std::ssize(hops) || hops[to] <= hops[from] + 1) continue;
      hops[to] = hops[from] + 1;
      queue.push_back(to);
    }
  }
}

}  // namespace florvane::PointsUntangler
