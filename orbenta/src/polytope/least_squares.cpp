#include "polytope/least_squares.hpp"

#include <Eigen/QR>

namespace orbenta {
namespace {

Eigen::CompleteOrthogonalDecomposition<Eigen::MatrixXd> decompose(const Eigen::MatrixXd& A) {
  // Weaker directions would take coefficients so large that their rounding outweighs what they add to the fit.
  constexpr double relative_rank_threshold = 1e-8;
  Eigen::CompleteOrthogonalDecomposition<Eigen::MatrixXd> decomposition;
  decomposition.setThreshold(relative_rank_threshold).compute(A);
  return decomposition;
}

}  // namespace

Eigen::MatrixXd least_squares(const Eigen::MatrixXd& A, const Eigen::MatrixXd& B) {
  if (A.size() == 0 || B.size() == 0) return Eigen::MatrixXd::Zero(A.cols(), B.cols());
  return decompose(A).solve(B);
}

Eigen::MatrixXd constrained_least_squares(const Eigen::MatrixXd& A, const Eigen::MatrixXd& B, const Eigen::MatrixXd& C,
                                          const Eigen::MatrixXd& D) {
  const auto rows = decompose(C.transpose());
  const Eigen::MatrixXd Q = rows.householderQ();
  const Eigen::MatrixXd bound = Q.leftCols(rows.rank()), free = Q.rightCols(Q.cols() - rows.rank());

  const Eigen::MatrixXd particular = bound * least_squares(C * bound, D);
  return particular + free * least_squares(A * free, B - A * particular);
}

}  // namespace orbenta
