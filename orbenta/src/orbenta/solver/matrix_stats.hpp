#pragma once

#include <Eigen/Core>

#include "orbenta/solver/SparseMatrix.hpp"

namespace orbenta {

/// Of a symmetric matrix, the two eigenvalues nearest zero and then the two of largest magnitude, each pair ascending.
/// A pair that cannot be found is NaN, as is the first pair of a singular matrix.
/// Throws `std::invalid_argument` unless the matrix is square with at least 4 rows.
Eigen::Vector4d compute_specturm(const SparseMatrix& A);

/// Logs the determinant, extreme singular values, condition number and invertibility at trace level.
void show_matrix_stats(const Eigen::MatrixXd& M);

}  // namespace orbenta
