/*
 * Measures how close a matrix is to singular: by extreme eigenvalues for a sparse symmetric one,
 * by an LU and an SVD for a dense one. The sparse path runs one Lanczos routine twice, on the map
 * x → A⁻¹x for the eigenvalues nearest zero and on x → Ax for the largest. Both maps borrow the
 * matrix and its factorization from the calling function, so the factorization must come first. A
 * failed run turns into NaN instead of an exception.
 */
#include "orbenta/solver/matrix_stats.hpp"

#include <Spectra/SymEigsSolver.h>

#include <Eigen/LU>
#include <Eigen/SVD>
#include <functional>
#include <stdexcept>

#include "orbenta/solver/LinearSolver.hpp"
#include "orbenta/utils/Logger.hpp"

namespace orbenta {
namespace {

// Spectra requires n_wanted < n_lanczos_vectors <= rows, hence the minimum of 4 rows below.
constexpr int n_wanted = 2;
constexpr int n_lanczos_vectors = 4;
constexpr double not_found = std::numeric_limits<double>::quiet_NaN();

/// A symmetric linear map as Spectra takes it.
struct LinearMap {
  using Scalar = double;

  Eigen::Index size;
  std::function<void(Eigen::Map<const Eigen::VectorXd> x, Eigen::Map<Eigen::VectorXd> y)> apply;

  Eigen::Index rows() const { return size; }
  Eigen::Index cols() const { return size; }
  void perform_op(const double* x, double* y) const { apply({x, size}, {y, size}); }
};

// Catches the runtime_error that a map throws from inside the iteration, so one pair can be NaN
// while the other is still found.
Eigen::Vector2d dominant_eigenvalues(LinearMap map) {
  try {
    Spectra::SymEigsSolver<LinearMap> solver(map, n_wanted, n_lanczos_vectors);
    solver.init();
    solver.compute(Spectra::SortRule::LargestMagn, 100000, 1e-10);
    if (solver.info() == Spectra::CompInfo::Successful) return solver.eigenvalues();
  } catch (const std::runtime_error&) {
    // The map failed, or gave numbers on which the Lanczos iteration broke down.
  }
  return {not_found, not_found};
}

Eigen::Vector2d ascending(const Eigen::Vector2d& pair) { return pair(0) <= pair(1) ? pair : pair.reverse().eval(); }

}  // namespace

Eigen::Vector4d compute_specturm(const SparseMatrix& A) {
  if (A.rows() != A.cols() || A.rows() < n_lanczos_vectors) {
    throw std::invalid_argument("[compute_specturm] the matrix must be square with at least 4 rows");
  }
  // Reads the lower triangle alone and mirrors it; entries above the diagonal of A have no effect.
  const SparseMatrix symmetric = A.selfadjointView<Eigen::Lower>();
  const auto lu = LinearSolver::create("Eigen::SparseLU", "");
  lu->analyzePattern(symmetric);
  lu->factorize(symmetric);

  const auto multiply = [&](auto x, auto y) { y.noalias() = symmetric * x; };
  const auto divide = [&](auto x, auto y) {
    if (!lu->solve(x, y).succeeded) throw std::runtime_error("singular matrix");
  };
  Eigen::Vector4d spectrum;
  // The inverse map yields reciprocals, so they are inverted back before sorting. Eigenvalues 0.5,
  // 2, 4, -10 have inverses 2, 0.5, 0.25, -0.1; the dominant 2 and 0.5 become 0.5 and 2, and the
  // result is (0.5, 2, -10, 4).
  spectrum << ascending(dominant_eigenvalues({A.rows(), divide}).cwiseInverse()),
      ascending(dominant_eigenvalues({A.rows(), multiply}));
  return spectrum;
}

void show_matrix_stats(const Eigen::MatrixXd& M) {
  // Skips both decompositions when nothing would be logged; an empty matrix has no values(0) to
  // read.
  if (!logger().should_log(spdlog::level::trace) || M.size() == 0) return;
  const Eigen::FullPivLU<Eigen::MatrixXd> lu(M);
  // Padded with zeros to a square, the matrix keeps its singular values and the decomposition needs no QR step.
  Eigen::MatrixXd square = Eigen::MatrixXd::Zero(std::max(M.rows(), M.cols()), std::max(M.rows(), M.cols()));
  square.topLeftCorner(M.rows(), M.cols()) = M;
  const Eigen::VectorXd values = Eigen::JacobiSVD<Eigen::MatrixXd, Eigen::NoQRPreconditioner>(square).singularValues();
  const double largest = values(0);
  // Skips the zeros that the padding adds at the end: a 3x2 matrix gives three values, of which
  // index 1 is its own smallest.
  const double smallest = values(std::min(M.rows(), M.cols()) - 1);

  const std::string rule(40, '-');
  logger().trace(rule);
  logger().trace("-- Determinant: {}", M.rows() == M.cols() ? lu.determinant() : not_found);
  logger().trace("-- Singular values: {} {}", largest, smallest);
  logger().trace("-- Cond: {}", largest / smallest);
  logger().trace("-- Invertible: {}", lu.isInvertible());
  logger().trace(rule);
}

}  // namespace orbenta
