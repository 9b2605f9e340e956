#pragma once

#include <Eigen/Core>

namespace orbenta {

/// A point or direction of the plane or of space. It never allocates.
using RowVectorNd = Eigen::Matrix<double, 1, Eigen::Dynamic, Eigen::RowMajor, 1, 3>;

/// A matrix of at most 3 x 3 entries, such as a Jacobian or a stress. It never allocates.
using MatrixNd = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::ColMajor, 3, 3>;

/// A view of the coefficients of a field with `size` components: entry `node * size + component`.
using Coefficients = Eigen::Ref<const Eigen::VectorXd>;

}  // namespace orbenta
