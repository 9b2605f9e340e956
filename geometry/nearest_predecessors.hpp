#pragma once

#include <Eigen/Core>
#include <vector>

namespace geometry {

/// For each point, the `count` earlier rows that are nearest to it in x and y, or all of them if there are fewer.
/// `count` must be positive.
std::vector<std::vector<int>> nearest_predecessors(const Eigen::MatrixXd& points, int count);

}  // namespace geometry
