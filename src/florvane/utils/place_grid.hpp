#pragma once

#include <Eigen/Core>
#include <map>
#include <utility>
#include <vector>

namespace florvane {

/// The column and row of the square of side `size`, from the origin, that holds (x, y). Points further than 1e15
/// squares away, or not numbers, lie in the outermost squares, so that the squares beside any can be counted.
std::pair<long long, long long> grid_cell(double x, double y, double size);

/// Places, by the squares of a reach that they lie in, so that those within that reach of a point are found at once.
class PlaceGrid {
 public:
  explicit PlaceGrid(double reach) : reach_(reach) {}

  void add(const Eigen::RowVector2d& place) {
    cells_[cell_of(place)].push_back(static_cast<int>(places_.size()));
    places_.push_back(place);
  }

  /// Calls `visit` with the number, in the order added, of each place within the reach of `centre`.
  template <class Visit>
  void within_reach(const Eigen::RowVector2d& centre, Visit visit) const {
    if (!centre.allFinite()) return;
    const auto [column, row] = cell_of(centre);
    for (long long c = column - 1; c <= column + 1; ++c) {
      for (long long r = row - 1; r <= row + 1; ++r) {
        const auto cell = cells_.find({c, r});
        if (cell == cells_.end()) continue;
        for (const int k : cell->second)
          if ((places_[k] - centre).norm() <= reach_) visit(k);
      }
    }
  }

 private:
  std::pair<long long, long long> cell_of(const Eigen::RowVector2d& point) const {
    return grid_cell(point.x(), point.y(), reach_);
  }

  double reach_;
  std::vector<Eigen::RowVector2d> places_;
  std::map<std::pair<long long, long long>, std::vector<int>> cells_;
};

}  // namespace florvane
