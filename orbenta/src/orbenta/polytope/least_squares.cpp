#include "orbenta/polytope/least_squares.hpp"

#include <tbb/parallel_for.h>

#include <Eigen/QR>
#include <algorithm>

namespace orbenta {
namespace {

using Eigen::Index;
using Eigen::MatrixXd;

/// [A B], and below it one row per unknown that pulls it gently to zero. These rows make the columns of A independent.
MatrixXd damped_system(const MatrixXd& A, const MatrixXd& B, Index n_reluctant) {
  // Weaker directions would take coefficients so large that their rounding outweighs what they add to the fit.
  constexpr double reluctant_damping = 1e-6, other_damping = 1e-12;
  Eigen::VectorXd damping = Eigen::VectorXd::Constant(A.cols(), other_damping);
  damping.head(n_reluctant).setConstant(reluctant_damping);

  MatrixXd system = MatrixXd::Zero(A.rows() + A.cols(), A.cols() + B.cols());
  system.topRows(A.rows()) << A, B;
  system.bottomLeftCorner(A.cols(), A.cols()).diagonal() = damping * A.colwise().norm().maxCoeff();
  return system;
}

/// Solves [A B] for the n columns of A, by a QR factorisation in place. A polyhedron may bring tens of thousands of
/// rows and thousands of columns, so threads share the columns, in strips that do not depend on their number.
MatrixXd solve_in_place(Eigen::Ref<MatrixXd> system, Index n) {
  constexpr Index panel_width = 48, strip_width = 192;
  for (Index k = 0; k < n; k += panel_width) {
    const Index width = std::min(panel_width, n - k), height = system.rows() - k;
    Eigen::Ref<MatrixXd> panel = system.block(k, k, height, width);
    const Eigen::HouseholderQR<Eigen::Ref<MatrixXd>> qr(panel);
    tbb::parallel_for(k + width, system.cols(), strip_width, [&](Index first) {
      system.block(k, first, height, std::min(strip_width, system.cols() - first))
          .applyOnTheLeft(qr.householderQ().adjoint());
    });
  }
  return system.topLeftCorner(n, n).triangularView<Eigen::Upper>().solve(system.topRightCorner(n, system.cols() - n));
}

}  // namespace

// In the coordinates Y = Qᵀ X, the constraints settle the first few rows and leave the others free.
MatrixXd constrained_least_squares(const MatrixXd& A, const MatrixXd& B, const MatrixXd& C, const MatrixXd& D,
                                   Index n_reluctant) {
  MatrixXd system = damped_system(A, B, n_reluctant);
  if (C.rows() == 0) return solve_in_place(system, A.cols());

  constexpr double relative_rank_threshold = 1e-8;
  Eigen::ColPivHouseholderQR<MatrixXd> rows;
  rows.setThreshold(relative_rank_threshold).compute(C.transpose());
  const auto Q = rows.householderQ();
  const Index n_bound = rows.rank(), n_free = A.cols() - n_bound;

  MatrixXd Y(A.cols(), B.cols());
  Y.topRows(n_bound) = MatrixXd(C * Q).leftCols(n_bound).householderQr().solve(D);
  system.leftCols(A.cols()).applyOnTheRight(Q);
  system.rightCols(B.cols()).noalias() -= system.leftCols(n_bound) * Y.topRows(n_bound);
  Y.bottomRows(n_free) = solve_in_place(system.rightCols(n_free + B.cols()), n_free);
  return Q * Y;
}

}  // namespace orbenta
