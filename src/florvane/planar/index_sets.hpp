#pragma once

#include <algorithm>
#include <vector>

// Short lists of vertex or triangle indices, used as sets.

namespace florvane {

inline bool contains(const std::vector<int>& list, int index) { return std::ranges::find(list, index) != list.end(); }

inline void append(std::vector<int>& list, const std::vector<int>& more) {
  list.insert(list.end(), more.begin(), more.end());
}

/// Ascending and without repeats.
inline std::vector<int> sorted_set(std::vector<int> list) {
  std::ranges::sort(list);
  list.erase(std::unique(list.begin(), list.end()), list.end());
  return list;
}

}  // namespace florvane
