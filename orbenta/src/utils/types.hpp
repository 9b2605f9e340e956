#pragma once

#include <Eigen/Core>

namespace orbenta {

/// A point or direction of the plane or of space. It never allocates.
using RowVectorNd = Eigen::Matrix<double, 1, Eigen::Dynamic, Eigen::RowMajor, 1, 3>;

}  // namespace orbenta
