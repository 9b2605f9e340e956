#include "florvane/detection/gaussian_fit.hpp"

#include <fmt/format.h>
#include <gsl/gsl_errno.h>
#include <gsl/gsl_multifit_nlin.h>

#include <Eigen/Cholesky>
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>

namespace florvane {
namespace {

/// The unknowns in their order: the spot's centre and amplitude, the background under the window's middle pixel, and on
/// tilted background its slopes along the columns and the rows.
enum Unknown { centre_x, centre_y, amplitude, background, slope_x, slope_y };

constexpr int flat = 4;
constexpr int tilted = 6;
constexpr int max_iterations = 500;
constexpr double tolerance = 1e-8;

/// The spot model against the pixels of a window, on flat background with `count` = 4 unknowns or tilted with 6.
///
/// Least squares depends on the Jacobian J and the residuals r only through the inner products of their columns. The
/// solver is therefore given `count` + 1 rows with those same products in place of a row per pixel. It takes the same
/// steps, and no longer spends most of the detection time on factorising tall matrices.
template <int count>
class SpotProblem {
 public:
  static constexpr int residual = count;  ///< The column of [J r] that holds r.
  using Unknowns = Eigen::Vector<double, count>;
  using Row = Eigen::Vector<double, count + 1>;
  using Square = Eigen::Matrix<double, count + 1, count + 1>;
  using Jacobian = Eigen::Matrix<double, count + 1, count, Eigen::RowMajor>;

  SpotProblem(const Eigen::MatrixXd& window, double sigma, double ceiling)
      : window_(window), variance_(sigma * sigma), ceiling_(ceiling) {}

  /// The rows [J r] at the given unknowns.
  const Square& rows_at(const Unknowns& unknowns) {
    if (unknowns != evaluated_at_) {
      const Eigen::LDLT<Square> factors(inner_products(unknowns));
      const Square lower = factors.transpositionsP().transpose() * Square(factors.matrixL());
      rows_ = factors.vectorD().cwiseMax(0).cwiseSqrt().asDiagonal() * lower.transpose();
      evaluated_at_ = unknowns;
    }
    return rows_;
  }

  /// [J r]^T [J r] over the pixels that are not NaN. A pixel at the ceiling was at least as bright: it takes part only
  /// where the model lies below the ceiling, and then with the ceiling for its grey.
  Square inner_products(const Unknowns& unknowns) const {
    const Eigen::ArrayXd dx = offsets_from(unknowns[centre_x]), dy = offsets_from(unknowns[centre_y]);
    const Eigen::ArrayXd column_factors = profile(dx), row_factors = profile(dy);
    const Eigen::Index middle = window_.rows() / 2;
    Square products = Square::Zero();
    for (Eigen::Index j = 0; j < window_.cols(); ++j) {
      for (Eigen::Index i = 0; i < window_.rows(); ++i) {
        if (std::isnan(window_(i, j))) continue;
        const double gaussian = column_factors[j] * row_factors[i];
        const double spot = unknowns[amplitude] * gaussian, slope = spot / variance_;
        const auto u = static_cast<double>(j - middle), v = static_cast<double>(i - middle);
        Row row;
        row.template head<flat>() << slope * dx[j], slope * dy[i], gaussian, 1;
        double level = unknowns[background];
        if constexpr (count == tilted) {
          row.template segment<2>(slope_x) << u, v;
          level += unknowns[slope_x] * u + unknowns[slope_y] * v;
        }
        const double grey = window_(i, j), model = spot + level;
        if (grey >= ceiling_ && model >= ceiling_) continue;
        row[residual] = model - std::min(grey, ceiling_);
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
  double variance_, ceiling_;
  Unknowns evaluated_at_ = Unknowns::Constant(std::numeric_limits<double>::quiet_NaN());
  Square rows_;
};

// GSL's callbacks. Its vectors and matrices are contiguous.

template <int count>
int write_residuals(const gsl_vector* x, void* problem, gsl_vector* f) {
  using Problem = SpotProblem<count>;
  Problem::Row::Map(f->data) =
      static_cast<Problem*>(problem)->rows_at(typename Problem::Unknowns(x->data)).col(Problem::residual);
  return GSL_SUCCESS;
}

template <int count>
int write_jacobian(const gsl_vector* x, void* problem, gsl_matrix* J) {
  using Problem = SpotProblem<count>;
  Problem::Jacobian::Map(J->data) =
      static_cast<Problem*>(problem)->rows_at(typename Problem::Unknowns(x->data)).template leftCols<count>();
  return GSL_SUCCESS;
}

/// Runs GSL's scaled Levenberg-Marquardt solver until both step and gradient are small. Returns its last status.
template <int count>
int minimise(SpotProblem<count>& problem, typename SpotProblem<count>::Unknowns& unknowns) {
  // The default handler aborts the process on a failed step.
  [[maybe_unused]] static const auto default_handler = gsl_set_error_handler_off();

  const std::unique_ptr<gsl_multifit_fdfsolver, decltype(&gsl_multifit_fdfsolver_free)> solver(
      gsl_multifit_fdfsolver_alloc(gsl_multifit_fdfsolver_lmsder, count + 1, count), gsl_multifit_fdfsolver_free);
  if (!solver) throw std::bad_alloc();
  gsl_multifit_function_fdf function{
      write_residuals<count>, write_jacobian<count>, nullptr, count + 1, count, &problem, 0, 0};
  const auto start = gsl_vector_view_array(unknowns.data(), count);
  gsl_multifit_fdfsolver_set(solver.get(), &function, &start.vector);

  // This solver leaves its own gradient at zero, so GSL's test of it would always pass.
  const auto gradient_is_small = [&] {
    const auto& rows = problem.rows_at(unknowns);
    return (rows.template leftCols<count>().transpose() * rows.col(count)).template lpNorm<1>() < tolerance;
  };
  int status = GSL_CONTINUE;
  for (int iteration = 0; iteration < max_iterations; ++iteration) {
    status = gsl_multifit_fdfsolver_iterate(solver.get());
    unknowns = typename SpotProblem<count>::Unknowns(solver->x->data);
    if (status != GSL_SUCCESS) break;
    status = gsl_multifit_test_delta(solver->dx, solver->x, tolerance, tolerance);
    if (status != GSL_CONTINUE && gradient_is_small()) break;
  }
  return status;
}

/// The inverse of J^T J.
template <int count>
Eigen::Matrix<double, count, count> unit_covariance(typename SpotProblem<count>::Jacobian jacobian) {
  Eigen::Matrix<double, count, count> covariance;
  const auto J = gsl_matrix_view_array(jacobian.data(), count + 1, count);
  auto result = gsl_matrix_view_array(covariance.data(), count, count);
  gsl_multifit_covar(&J.matrix, 0, &result.matrix);
  return covariance;
}

/// The fit's record at its final unknowns, with standard errors from the spread of its residuals.
template <int count>
GaussianFit report(SpotProblem<count>& problem, const typename SpotProblem<count>::Unknowns& unknowns, double pixels,
                   double sigma, int status) {
  const auto& rows = problem.rows_at(unknowns);
  const double rss = rows.col(count).squaredNorm();
  const double mean = rows.col(background).dot(rows.col(count)) / pixels;
  const Eigen::Matrix<double, count, count> covariance =
      unit_covariance<count>(rows.template leftCols<count>()) * (rss / (pixels - count - 1));
  const Eigen::Vector<double, count> errors = covariance.diagonal().cwiseSqrt();
  const Eigen::Vector2d centre = unknowns.template head<2>();
  // The background under the spot's centre, and its error.
  Eigen::Vector<double, count> at_centre = Eigen::Vector<double, count>::Unit(background);
  if constexpr (count == tilted) at_centre.template segment<2>(slope_x) = centre;
  return {.position = centre,
          .params = {.A = unknowns[amplitude],
                     .sigma = std::abs(sigma),
                     .C = unknowns.dot(at_centre),
                     .std_x = errors[centre_x],
                     .std_y = errors[centre_y],
                     .std_A = errors[amplitude],
                     .std_sigma = -1,
                     .std_C = std::sqrt(at_centre.dot(covariance * at_centre)),
                     .mean = mean,
                     .std = std::sqrt((rss - pixels * mean * mean) / (pixels - 1)),
                     .RSS = rss},
          .converged = status == GSL_SUCCESS || status == GSL_ETOLF};
}

/// The pixels of `window` that are not NaN and lie below `ceiling`.
double pixels_below(const Eigen::MatrixXd& window, double ceiling) {
  return static_cast<double>((window.array() < ceiling).count());
}

}  // namespace

GaussianFit fitGaussian2D(const Eigen::MatrixXd& window, double x, double y, double A, double sigma, double C,
                          Background under, double ceiling) {
  const double pixels = pixels_below(window, ceiling);
  const int unknowns_count = under == Background::flat ? flat : tilted;
  if (window.rows() != window.cols() || pixels <= unknowns_count + 1)
    throw std::invalid_argument(
        fmt::format("A Gaussian fit {} needs a square window with more than {} pixels below the ceiling",
                    under == Background::flat ? "on a flat background" : "on a tilted background", unknowns_count + 1));

  if (under == Background::flat) {
    SpotProblem<flat> problem(window, sigma, ceiling);
    SpotProblem<flat>::Unknowns unknowns(x, y, A, C);
    const int status = minimise(problem, unknowns);
    return report(problem, unknowns, pixels, sigma, status);
  }
  SpotProblem<tilted> problem(window, sigma, ceiling);
  SpotProblem<tilted>::Unknowns unknowns;
  unknowns << x, y, A, C, 0, 0;
  const int status = minimise(problem, unknowns);
  return report(problem, unknowns, pixels, sigma, status);
}

double background_slope_score(const Eigen::MatrixXd& window, const GaussianFit& flat_fit, double ceiling) {
  const double pixels = pixels_below(window, ceiling);
  SpotProblem<tilted>::Unknowns at;
  at << flat_fit.position, flat_fit.params.A, flat_fit.params.C, 0, 0;
  const SpotProblem<tilted>::Square products =
      SpotProblem<tilted>(window, flat_fit.params.sigma, ceiling).inner_products(at);
  const Eigen::Matrix<double, tilted, tilted> normal = products.topLeftCorner<tilted, tilted>();
  const Eigen::Vector<double, tilted> score = products.col(tilted).head<tilted>();
  const double variance = products(tilted, tilted) / (pixels - flat - 1);
  return score.dot(normal.ldlt().solve(score)) / variance;
}

}  // namespace florvane
