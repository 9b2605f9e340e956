#pragma once

#include <Eigen/Core>
#include <cmath>

#include "orbenta/autodiff/point_scalars.hpp"
#include "orbenta/utils/types.hpp"

namespace orbenta {

/// A = vectors · diag(values) · vectorsᵀ
struct EigenDecomposition {
  PointVector<double> values;
  MatrixNd vectors;
};

/// Of a symmetric matrix. All NaN when the matrix is not finite.
EigenDecomposition decompose_symmetric(const MatrixNd& A);

/// tr(Cᵖ) of a symmetric positive definite matrix of scalars of any kind, with exact first and second derivatives.
///
/// Single eigenvalues have no derivatives where two of them coincide, as in an undeformed body, but their power sum
/// has. So the matrix is decomposed in plain numbers, and the sum expanded to second order about that decomposition.
template <class T, int Dim>
class PowerTrace {
 public:
  explicit PowerTrace(const Eigen::Matrix<T, Dim, Dim>& C) {
    const EigenDecomposition eigen = decompose_symmetric(C.unaryExpr([](const T& x) { return value_of(x); }));
    eigenvalues_ = eigen.values;
    if constexpr (DiffScalar<T>) {
      const Eigen::Matrix<double, Dim, Dim> Q = eigen.vectors;
      const Eigen::Matrix<T, Dim, Dim> CQ = C.lazyProduct(Q);
      variation_ = Q.transpose().lazyProduct(CQ);
      for (T& entry : variation_.reshaped()) entry.value = 0;
    }
  }

  T operator()(double p) const {
    T sum = eigenvalues_.array().pow(p).sum();
    if constexpr (DiffScalar<T>) {
      for (int i = 0; i < Dim; ++i) {
        sum += p * std::pow(eigenvalues_(i), p - 1) * variation_(i, i);
        for (int j = 0; j <= i; ++j) {
          sum += (i == j ? 0.5 : 1) * curvature(i, j, p) * (variation_(i, j) * variation_(i, j));
        }
      }
    }
    return sum;
  }

 private:
  /// The divided difference of p·c^(p−1) between two eigenvalues, in a form that stays accurate as they meet.
  double curvature(int i, int j, double p) const {
    const double t = (eigenvalues_(i) - eigenvalues_(j)) / eigenvalues_(j);
    const double quotient = t == 0 ? p - 1 : std::expm1((p - 1) * std::log1p(t)) / t;
    return p * std::pow(eigenvalues_(j), p - 2) * quotient;
  }

  Eigen::Vector<double, Dim> eigenvalues_;
  Eigen::Matrix<T, Dim, Dim> variation_;  // C in the basis of the eigenvectors, less its value
};

}  // namespace orbenta
