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

struct System {
  Eigen::MatrixXd A, B;
};

/// The same least-squares problem with about as many rows as columns. Pivoting cannot work in blocks and is many times
/// slower on a tall matrix than this step.
System compress(const Eigen::MatrixXd& A, const Eigen::MatrixXd& B) {
  if (A.rows() <= 2 * A.cols()) return {A, B};
  const Eigen::HouseholderQR<Eigen::MatrixXd> qr(A);
  const Eigen::MatrixXd rotated = qr.householderQ().adjoint() * B;
  return {qr.matrixQR().topRows(A.cols()).triangularView<Eigen::Upper>(), rotated.topRows(A.cols())};
}

}  // namespace

Eigen::MatrixXd least_squares(const Eigen::MatrixXd& A, const Eigen::MatrixXd& B) {
  if (A.size() == 0 || B.size() == 0) return Eigen::MatrixXd::Zero(A.cols(), B.cols());
  const System square = compress(A, B);
  return decompose(square.A).solve(square.B);
}

Eigen::MatrixXd constrained_least_squares(const Eigen::MatrixXd& A, const Eigen::MatrixXd& B, const Eigen::MatrixXd& C,
                                          const Eigen::MatrixXd& D) {
  const auto rows = decompose(C.transpose());
  const Eigen::MatrixXd Q = rows.householderQ();
  const Eigen::MatrixXd bound = Q.leftCols(rows.rank()), free = Q.rightCols(Q.cols() - rows.rank());

  const Eigen::MatrixXd particular = bound * least_squares(C * bound, D);
  const System square = compress(A, B);
  return particular + free * least_squares(square.A * free, square.B - square.A * particular);
}

}  // namespace orbenta
