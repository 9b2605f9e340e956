#pragma once

#include <algorithm>
#include <array>
#include <compare>
#include <numeric>
#include <span>
#include <vector>

namespace geometry {

/// Names an edge or a face by its vertices, whatever their order: ascending, then padded with -1 to length N.
template <std::size_t N, class Vertices>
std::array<int, N> vertex_key(const Vertices& vertices) {
  std::array<int, N> key;
  key.fill(-1);
  std::size_t size = 0;
  for (const int vertex : vertices) {
    std::size_t slot = size++;
    for (; slot > 0 && key[slot - 1] > vertex; --slot) key[slot] = key[slot - 1];
    key[slot] = vertex;
  }
  return key;
}

inline std::array<int, 2> edge_key(int a, int b) { return {std::min(a, b), std::max(a, b)}; }

/// The positions of a list of keys, grouped by equal key. Groups ascend by key, and a group's positions ascend too.
class KeyGroups {
 public:
  /// A key's first entry must be a vertex index. Takes linear time on a mesh of bounded degree.
  template <std::size_t N>
  explicit KeyGroups(const std::vector<std::array<int, N>>& keys) : positions_(keys.size()) {
    const std::vector<int> ends = bucket_by_first_entry(keys);
    int begin = 0;
    for (const int end : ends) {
      std::sort(positions_.begin() + begin, positions_.begin() + end, [&](int a, int b) {
        const auto order = keys[a] <=> keys[b];
        return std::is_eq(order) ? a < b : std::is_lt(order);
      });
      for (int i = begin + 1; i <= end; ++i) {
        if (i == end || keys[positions_[i]] != keys[positions_[i - 1]]) offsets_.push_back(i);
      }
      begin = end;
    }
  }

  int size() const { return static_cast<int>(offsets_.size()) - 1; }

  std::span<const int> operator[](int group) const {
    return {positions_.data() + offsets_[group], positions_.data() + offsets_[group + 1]};
  }

  /// For each key of the list, the number of its group.
  std::vector<int> group_numbers() const {
    std::vector<int> numbers(positions_.size());
    for (int group = 0; group < size(); ++group) {
      for (const int position : (*this)[group]) numbers[position] = group;
    }
    return numbers;
  }

  /// The positions of the keys that occur only once, in the order of their keys.
  std::vector<int> lone_positions() const {
    std::vector<int> lone;
    for (int group = 0; group < size(); ++group) {
      if ((*this)[group].size() == 1) lone.push_back((*this)[group].front());
    }
    return lone;
  }

 private:
  /// A counting sort into `positions_`. Returns where each bucket ends.
  template <std::size_t N>
  std::vector<int> bucket_by_first_entry(const std::vector<std::array<int, N>>& keys) {
    int n_buckets = 0;
    for (const auto& key : keys) n_buckets = std::max(n_buckets, key[0] + 1);
    std::vector<int> cursors(n_buckets, 0);
    for (const auto& key : keys) ++cursors[key[0]];
    std::exclusive_scan(cursors.begin(), cursors.end(), cursors.begin(), 0);
    for (std::size_t i = 0; i < keys.size(); ++i) positions_[cursors[keys[i][0]]++] = static_cast<int>(i);
    return cursors;
  }

  std::vector<int> positions_;
  std::vector<int> offsets_{0};
};

}  // namespace geometry
