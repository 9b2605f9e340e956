#pragma once

#include <Eigen/Core>
#include <cmath>
#include <utility>
#include <vector>

#include "florvane/utils/median.hpp"
#include "florvane/utils/place_grid.hpp"

namespace florvane {

/// Values by places, and their median around a place.
class NearbyMedians {
 public:
  /// Takes the median of the values within `reach` of a place, where at least `fewest` lie, as a few outliers would
  /// move the median of fewer.
  NearbyMedians(double reach, int fewest) : places_(reach), fewest_(fewest) {}

  void add(const Eigen::RowVector2d& place, double value) {
    places_.add(place);
    values_.push_back(value);
  }

  /// The median of the values within the reach of `centre`; NaN where fewer than `fewest` lie there, as nothing is
  /// known of it then.
  double near(const Eigen::RowVector2d& centre) const {
    std::vector<double> found;
    places_.within_reach(centre, [&](int k) { found.push_back(values_[k]); });
    return std::ssize(found) < fewest_ ? std::nan("") : median(std::move(found));
  }

 private:
  PlaceGrid places_;
  int fewest_;
  std::vector<double> values_;
};

}  // namespace florvane
