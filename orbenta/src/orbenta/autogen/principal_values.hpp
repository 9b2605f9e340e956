#pragma once

#include <Eigen/Core>
#include <cmath>
#include <numbers>

// Closed forms on matrices of up to 3 x 3 scalars of any kind, so that derivatives pass through them.
// Single eigenvalues have no derivatives where two of them coincide, and what comes out there is not to be relied on.

namespace orbenta {

/// Zero for an empty matrix.
template <class Matrix>
typename Matrix::Scalar determinant(const Matrix& A) {
  const auto minor = [&](int row, int left, int right) {
    return A(row, left) * A(row + 1, right) - A(row, right) * A(row + 1, left);
  };
  switch (A.rows()) {
    case 1:
      return A(0, 0);
    case 2:
      return minor(0, 0, 1);
    case 3:
      return A(0, 0) * minor(1, 1, 2) - A(0, 1) * minor(1, 0, 2) + A(0, 2) * minor(1, 0, 1);
    default:
      return 0.0;
  }
}

namespace autogen {

/// The eigenvalues (smaller, larger) of the symmetric matrix with the upper triangle of `A`.
/// Values less than 1e-5 apart both come out as their mean.
template <class Matrix, class T = typename Matrix::Scalar>
Eigen::Vector2<T> eigs_2d(const Matrix& A) {
  using std::sqrt;
  const T mean = 0.5 * (A(0, 0) + A(1, 1));
  const T difference = A(0, 0) - A(1, 1);
  const T gap_squared = 4.0 * (A(0, 1) * A(0, 1)) + difference * difference;
  if (gap_squared < 1e-10) return {mean, mean};
  const T half_gap = 0.5 * sqrt(gap_squared);
  return {mean - half_gap, mean + half_gap};
}

/// The eigenvalues (largest, smallest, middle) of the symmetric matrix with the upper triangle of `A`.
/// Three values within about 5e-11 all come out as their mean.
template <class Matrix, class T = typename Matrix::Scalar>
Eigen::Vector3<T> eigs_3d(const Matrix& A) {
  using std::acos, std::cos, std::sqrt, std::numbers::pi;
  const T mean = (1.0 / 3) * (A(0, 0) + A(1, 1) + A(2, 2));

  // Shifted by A(0, 0) the diagonal is (0, b, c). Its cubic terms are then as small as the spread of the eigenvalues,
  // where those of the plain diagonal would cancel catastrophically near a multiple of the identity.
  const T b = A(1, 1) - A(0, 0);
  const T c = A(2, 2) - A(0, 0);
  const T s01 = A(0, 1) * A(0, 1);
  const T s02 = A(0, 2) * A(0, 2);
  const T s12 = A(1, 2) * A(1, 2);
  const T off_diagonal = s01 + s02 + s12;
  const T spread_squared = 3.0 * off_diagonal + 0.5 * (b * b + c * c + (b - c) * (b - c));
  const T spread = sqrt(spread_squared);
  if (2.0 * spread < 1e-10) return {mean, mean, mean};

  // 13.5 times the determinant of the deviator.
  const T cubic = (b + c) * (4.5 * off_diagonal - 1.5 * (b * c)) - 13.5 * (s01 * c + s02 * b) + b * b * b + c * c * c +
                  27.0 * (A(0, 1) * A(0, 2) * A(1, 2));
  const T cosine = cubic / (spread_squared * spread);
  const T angle = (1.0 / 3) * (cosine >= 1 ? T(0.0) : cosine <= -1 ? T(pi) : acos(cosine));
  const auto root = [&](double shift) -> T { return (2.0 / 3) * spread * cos(angle + shift) + mean; };
  return {root(0), root(2 * pi / 3), root(-2 * pi / 3)};
}

}  // namespace autogen
}  // namespace orbenta
