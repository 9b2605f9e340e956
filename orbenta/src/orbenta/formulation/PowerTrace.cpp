#include "orbenta/formulation/PowerTrace.hpp"

#include <Eigen/Eigenvalues>
#include <limits>

namespace orbenta {

EigenDecomposition decompose_symmetric(const MatrixNd& A) {
  const Eigen::Index n = A.rows();
  if (!A.allFinite()) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    return {PointVector<double>::Constant(n, nan), MatrixNd::Constant(n, n, nan)};
  }
  // The closed form, computeDirect, loses half the digits of close eigenvalues.
  const Eigen::SelfAdjointEigenSolver<MatrixNd> solver(A);
  return {solver.eigenvalues(), solver.eigenvectors()};
}

}  // namespace orbenta
