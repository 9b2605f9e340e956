/*
 * Fits weights to scattered data and evaluates the weighted kernel sum. Both `init` overloads
 * reduce their kernel to a batch function of squared distances and pass it to `fit`, which stores
 * kernel and centres, then solves. The solvers judge their weights by calling `interpolate` at the
 * centres, so those members must be set first. Large planar thin-plate problems try the iterative
 * solver before the dense one.
 */
#include "orbenta/problem/interpolation/RBFInterpolation.hpp"

#include <tbb/parallel_for.h>

#include <Eigen/LU>
#include <stdexcept>

#include "orbenta/problem/interpolation/thin_plate.hpp"
#include "orbenta/utils/Logger.hpp"

namespace orbenta {
namespace {

using Eigen::ArrayXd;
using Eigen::Index;
using Eigen::MatrixXd;

/// Below the first count a dense solve is the faster; above the second it takes minutes and gigabytes.
constexpr Index few_centers = 500;
constexpr Index too_many_centers = 8000;

/// Relative residuals. Rounding alone reaches the first on a few hundred thousand noisy centres.
constexpr double good_residual = 1e-6;
constexpr double usable_residual = 1e-4;

bool names_thin_plate(const std::string& name) { return name == "thin_plate" || name == "thin-plate"; }

// Works on r², so a root is taken only where the kernel needs one. For r² = 4, "cubic" gives 4 · 2
// = 8 and "quintic" 4 · 4 · 2 = 32.
std::function<void(ArrayXd&)> named_kernel(const std::string& name, double epsilon) {
  const double scale = 1 / (epsilon * epsilon);
  if (name == "inverse" || name == "inverse_multiquadric" || name == "inverse multiquadric") {
    return [scale](ArrayXd& r2) { r2 = (r2 * scale + 1).sqrt().inverse(); };
  }
  if (name == "gaussian") return [scale](ArrayXd& r2) { r2 = (r2 * -scale).exp(); };
  if (name == "linear") return [](ArrayXd& r2) { r2 = r2.sqrt(); };
  if (name == "cubic") return [](ArrayXd& r2) { r2 *= r2.sqrt(); };
  if (name == "quintic") return [](ArrayXd& r2) { r2 *= r2 * r2.sqrt(); };
  if (names_thin_plate(name)) return [](ArrayXd& r2) { r2 = r2.unaryExpr(&thin_plate_kernel); };
  if (name != "multiquadric") logger().warn("Unable to match {} rbf, falling back to multiquadric", name);
  return [scale](ArrayXd& r2) { r2 = (r2 * scale + 1).sqrt(); };
}

}  // namespace

void RBFInterpolation::init(const MatrixXd& values, const MatrixXd& centers, const Kernel& kernel) {
  const auto batch = [kernel](ArrayXd& r2) {
    // The batch holds squared distances but the caller's kernel expects plain ones: an entry of 9
    // becomes kernel(3).
    for (double& entry : r2) entry = kernel(std::sqrt(entry));
  };
  fit(values, centers, batch, false);
}

void RBFInterpolation::init(const MatrixXd& values, const MatrixXd& centers, const std::string& name, double epsilon) {
  fit(values, centers, named_kernel(name, epsilon), names_thin_plate(name));
}

void RBFInterpolation::fit(const MatrixXd& values, const MatrixXd& centers, BatchKernel kernel, bool thin_plate) {
  if (values.rows() != centers.rows() || !values.allFinite() || !centers.allFinite()) {
    throw std::invalid_argument("[RBFInterpolation] needs one row of values for each centre, all finite");
  }
  kernel_ = std::move(kernel);
  centers_ = centers;
  // The fast sum handles two columns and this one kernel only; a thin plate in 3D takes the
  // general path.
  planar_thin_plate_ = thin_plate && centers.cols() == 2;

  const double residual = solve(values);
  // Negated so that a NaN residual warns too.
  if (!(residual <= good_residual)) logger().warn("The rbf interpolant misses its data by a relative {}", residual);
}

double RBFInterpolation::solve(const MatrixXd& values) {
  const Index n = centers_.rows();
  if (!planar_thin_plate_ || n <= few_centers) return solve_dense(values);

  weights_ = thin_plate_weights(centers_, values);
  const double residual = relative_residual(values);
  if (residual <= good_residual) return residual;
  // A dense solve is the second attempt while the matrix is still affordable. Beyond that, with
  // 20000 centres, a residual of 1e-5 is kept and `fit` warns, while 1e-3 or NaN throws.
  if (n <= too_many_centers) return solve_dense(values);
  if (residual <= usable_residual) return residual;
  throw std::runtime_error(fmt::format("The thin-plate interpolation of {} points failed; do some coincide?", n));
}

double RBFInterpolation::solve_dense(const MatrixXd& values) {
  const Index n = centers_.rows();
  weights_.setZero(n, values.cols());
  if (n == 0) return 0;

  MatrixXd matrix(n, n);
  tbb::parallel_for(Index{0}, n, [&](Index j) {
    ArrayXd column;
    // Column j holds the kernel between centre j and all centres. Each task writes its own column,
    // so no locking is needed.
    evaluate_kernels(centers_, j, column);
    matrix.col(j) = column;
  });

  // Partial pivoting is ten times faster, but cannot cope with a singular matrix.
  weights_ = matrix.partialPivLu().solve(values);
  // A singular matrix can yield NaN weights; their residual fails this comparison and leads on to
  // full pivoting.
  if (const double residual = relative_residual(values); residual <= good_residual) return residual;
  weights_ = matrix.fullPivLu().solve(values);
  return relative_residual(values);
}

double RBFInterpolation::relative_residual(const MatrixXd& values) const {
  const double residual = (interpolate(centers_) - values).norm();
  // An exact fit of all-zero values would otherwise be 0 / 0.
  return residual == 0 ? 0 : residual / values.norm();
}

void RBFInterpolation::evaluate_kernels(const MatrixXd& points, Index row, ArrayXd& out) const {
  out.setZero(centers_.rows());
  // Sums the squared differences one coordinate at a time, so any dimension works: offsets 3 and 4
  // give 25, which the kernel receives without a root.
  for (Index k = 0; k < centers_.cols(); ++k) out += (centers_.col(k).array() - points(row, k)).square();
  kernel_(out);
}

MatrixXd RBFInterpolation::interpolate(const MatrixXd& points) const {
  MatrixXd result = MatrixXd::Zero(points.rows(), weights_.cols());
  if (points.rows() == 0 || centers_.rows() == 0) return result;
  if (points.cols() != centers_.cols()) {
    throw std::invalid_argument("[RBFInterpolation] the points and the centres differ in dimension");
  }
  // The fast sum requires finite points, so a single NaN or infinity sends the whole batch through
  // the direct loop.
  if (planar_thin_plate_ && points.allFinite()) return thin_plate_sum(centers_, weights_, points);

  tbb::parallel_for(tbb::blocked_range<Index>(0, points.rows()), [&](const auto& rows) {
    // One buffer per block of rows, reused from point to point and never shared between tasks.
    ArrayXd kernels;
    for (Index i = rows.begin(); i < rows.end(); ++i) {
      evaluate_kernels(points, i, kernels);
      for (Index c = 0; c < weights_.cols(); ++c) result(i, c) = weights_.col(c).dot(kernels.matrix());
    }
  });
  return result;
}

}  // namespace orbenta
