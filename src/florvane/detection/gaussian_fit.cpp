#include "florvane/detection/gaussian_fit.hpp"

#include <gsl/gsl_errno.h>
#include <gsl/gsl_multifit_nlin.h>

#include <Eigen/Cholesky>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>

namespace florvane {
namespace {

/// The columns of [J r]: the derivatives by the four unknowns, then the residual.
enum Column { centre_x, centre_y, amplitude, background, residual };

constexpr int unknown_count = 4;
constexpr int column_count = unknown_count + 1;
constexpr int max_iterations = 500;
constexpr double tolerance = 1e-8;

using Row = Eigen::Vector<double, column_count>;
using Square = Eigen::Matrix<double, column_count, column_count>;
using Jacobian = Eigen::Matrix<double, column_count, unknown_count, Eigen::RowMajor>;

/// The spot model against the pixels of a window.
///
/// Least squares depends on the Jacobian J and the residuals r only through the inner products of their columns. The
/// solver is therefore given five rows with those same products in place of a row per pixel. It takes the same steps,
/// and no longer spends most of the detection time on factorising tall matrices.
class SpotProblem {
 public:
  SpotProblem(const Eigen::MatrixXd& window, double sigma) : window_(window), variance_(sigma * sigma) {}

  /// The five rows [J r] at the given unknowns.
  const Square& rows_at(const Eigen::Vector4d& unknowns) {
    if (unknowns != evaluated_at_) {
      const Eigen::LDLT<Square> factors(inner_products(unknowns));
      const Square lower = factors.transpositionsP().transpose() * Square(factors.matrixL());
      rows_ = factors.vectorD().cwiseMax(0).cwiseSqrt().asDiagonal() * lower.transpose();
      evaluated_at_ = unknowns;
    }
    return rows_;
  }

  /// [J r]^T [J r] over the pixels that are not NaN.
  Square inner_products(const Eigen::Vector4d& unknowns) const {
    const Eigen::ArrayXd dx = offsets_from(unknowns[centre_x]), dy = offsets_from(unknowns[centre_y]);
    const Eigen::ArrayXd column_factors = profile(dx), row_factors = profile(dy);
    Square products = Square::Zero();
    for (Eigen::Index j = 0; j < window_.cols(); ++j) {
      for (Eigen::Index i = 0; i < window_.rows(); ++i) {
        if (std::isnan(window_(i, j))) continue;
        const double gaussian = column_factors[j] * row_factors[i];
        const double spot = unknowns[amplitude] * gaussian, slope = spot / variance_;
        const Row row(slope * dx[j], slope * dy[i], gaussian, 1, spot + unknowns[background] - window_(i, j));
        products.noalias() += row * row.transpose();
      }
    }
    return products;
  }

 private:
  Eigen::ArrayXd offsets_from(double centre) const {
    const auto side = static_cast<int>(window_.rows());
    return Eigen::ArrayXd::LinSpaced(side, 0, side - 1) - side / 2 - centre;
  }

  Eigen::ArrayXd profile(const Eigen::ArrayXd& offsets) const { return (offsets.square() / (-2 * variance_)).exp(); }

  const Eigen::MatrixXd& window_;
  double variance_;
  Eigen::Vector4d evaluated_at_ = Eigen::Vector4d::Constant(std::numeric_limits<double>::quiet_NaN());
  Square rows_;
};

// GSL's callbacks. Its vectors and matrices are contiguous.

int write_residuals(const gsl_vector* x, void* problem, gsl_vector* f) {
  Row::Map(f->data) = static_cast<SpotProblem*>(problem)->rows_at(Eigen::Vector4d(x->data)).col(residual);
  return GSL_SUCCESS;
}

int write_jacobian(const gsl_vector* x, void* problem, gsl_matrix* J) {
  Jacobian::Map(J->data) =
      static_cast<SpotProblem*>(problem)->rows_at(Eigen::Vector4d(x->data)).leftCols<unknown_count>();
  return GSL_SUCCESS;
}

/// Runs GSL's scaled Levenberg-Marquardt solver until both step and gradient are small. Returns its last status.
int minimise(SpotProblem& problem, Eigen::Vector4d& unknowns) {
  // The default handler aborts the process on a failed step.
  [[maybe_unused]] static const auto default_handler = gsl_set_error_handler_off();

  const std::unique_ptr<gsl_multifit_fdfsolver, decltype(&gsl_multifit_fdfsolver_free)> solver(
      gsl_multifit_fdfsolver_alloc(gsl_multifit_fdfsolver_lmsder, column_count, unknown_count),
      gsl_multifit_fdfsolver_free);
  if (!solver) throw std::bad_alloc();
  gsl_multifit_function_fdf function{write_residuals, write_jacobian, nullptr, column_count,
                                     unknown_count,   &problem,       0,       0};
  const auto start = gsl_vector_view_array(unknowns.data(), unknown_count);
  gsl_multifit_fdfsolver_set(solver.get(), &function, &start.vector);

  // This solver leaves its own gradient at zero, so GSL's test of it would always pass.
  const auto gradient_is_small = [&] {
    const Square& rows = problem.rows_at(unknowns);
    return (rows.leftCols<unknown_count>().transpose() * rows.col(residual)).lpNorm<1>() < tolerance;
  };
  int status = GSL_CONTINUE;
  for (int iteration = 0; iteration < max_iterations; ++iteration) {
    status = gsl_multifit_fdfsolver_iterate(solver.get());
    unknowns = Eigen::Vector4d(solver->x->data);
    if (status != GSL_SUCCESS) break;
    status = gsl_multifit_test_delta(solver->dx, solver->x, tolerance, tolerance);
    if (status != GSL_CONTINUE && gradient_is_small()) break;
  }
  return status;
}

/// The diagonal of the inverse of J^T J.
Eigen::Vector4d unit_variances(Jacobian jacobian) {
  Eigen::Matrix4d covariance;
  const auto J = gsl_matrix_view_array(jacobian.data(), column_count, unknown_count);
  auto result = gsl_matrix_view_array(covariance.data(), unknown_count, unknown_count);
  gsl_multifit_covar(&J.matrix, 0, &result.matrix);
  return covariance.diagonal();
}

}  // namespace

GaussianFit fitGaussian2D(const Eigen::MatrixXd& window, double x, double y, double A, double sigma, double C) {
  const auto pixels = static_cast<double>((!window.array().isNaN()).count());
  const double degrees_of_freedom = pixels - 5;
  if (window.rows() != window.cols() || degrees_of_freedom <= 0)
    throw std::invalid_argument("A Gaussian fit needs a square window with more than five pixels");

  SpotProblem problem(window, sigma);
  Eigen::Vector4d unknowns(x, y, A, C);
  const int status = minimise(problem, unknowns);

  const Square& rows = problem.rows_at(unknowns);
  const double rss = rows.col(residual).squaredNorm();
  const double mean = rows.col(background).dot(rows.col(residual)) / pixels;
  const Eigen::Vector4d errors =
      (unit_variances(rows.leftCols<unknown_count>()) * rss / degrees_of_freedom).cwiseSqrt();
  return {.position = unknowns.head<2>(),
          .params = {.A = unknowns[amplitude],
                     .sigma = std::abs(sigma),
                     .C = unknowns[background],
                     .std_x = errors[centre_x],
                     .std_y = errors[centre_y],
                     .std_A = errors[amplitude],
                     .std_sigma = -1,
                     .std_C = errors[background],
                     .mean = mean,
                     .std = std::sqrt((rss - pixels * mean * mean) / (pixels - 1)),
                     .RSS = rss},
          .converged = status == GSL_SUCCESS || status == GSL_ETOLF};
}

}  // namespace florvane
