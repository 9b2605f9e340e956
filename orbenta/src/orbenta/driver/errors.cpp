/*
 * Measures how far the solution is from the exact one, in several norms. compute_errors splits the
 * elements into ranges that run in parallel; element_errors integrates over the quadrature points
 * of one element, and the partial ErrorSums are merged with their operator+. Roots are taken only
 * after the merge, because the powers add up across elements and the norms do not.
 */
#include <tbb/blocked_range.h>
#include <tbb/parallel_reduce.h>

#include <cmath>

#include "orbenta/basis/ElementAssemblyValues.hpp"
#include "orbenta/driver/State.hpp"
#include "orbenta/utils/Stopwatch.hpp"

namespace orbenta {
namespace {

/// The larger of the two, unless either is NaN: a broken solution must not report a small error.
double worse(double a, double b) { return std::isnan(a) || a > b ? a : b; }

// The integrals add up, while the maxima keep the worse value. A default object is neutral under
// +, so it can start any range.
struct ErrorSums {
  ErrorSums operator+(const ErrorSums& other) const {
    return {squared + other.squared, eighth_power + other.eighth_power, gradient_squared + other.gradient_squared,
            worse(largest, other.largest), worse(largest_gradient, other.largest_gradient)};
  }

  double squared = 0, eighth_power = 0, gradient_squared = 0;
  double largest = 0, largest_gradient = 0;
};

ErrorSums element_errors(const Problem& problem, const ElementAssemblyValues& vals, const Coefficients& sol, int size) {
  const Eigen::MatrixXd& points = vals.mapped_points;
  Eigen::MatrixXd exact = Eigen::MatrixXd::Zero(points.rows(), size);
  Eigen::MatrixXd exact_gradient = Eigen::MatrixXd::Zero(points.rows(), size * points.cols());
  // Without an exact solution both matrices stay zero, and the "errors" are then the norms of the
  // solution itself.
  if (problem.has_exact_sol()) {
    problem.exact(points, exact);
    problem.exact_grad(points, exact_gradient);
  }

  const Eigen::MatrixXd values = vals.field_values(sol, size);
  ErrorSums sums;
  for (Eigen::Index q = 0; q < points.rows(); ++q) {
    // reshaped() reads column by column, so transposing first lays the rows of the gradient end to
    // end, to match a row of exact_gradient.
    const MatrixNd by_columns = vals.field_gradient(sol, size, q).transpose();
    const double error = (values.row(q) - exact.row(q)).norm();
    const double gradient_error = (by_columns.reshaped().transpose() - exact_gradient.row(q)).norm();
    const double da = vals.da()(q);
    sums = sums + ErrorSums{error * error * da, std::pow(error, 8) * da, gradient_error * gradient_error * da, error,
                            gradient_error};
  }
  return sums;
}

}  // namespace

void State::compute_errors() {
  const FunctionSpace elements = space();
  const int size = solution_size();
  check_field(sol, n_bases, size);
  const Stopwatch stopwatch;
  logger().info("Computing errors...");

  const auto add_range = [&](const tbb::blocked_range<int>& range, ErrorSums sums) {
    ElementAssemblyValues vals;
    for (int e = range.begin(); e < range.end(); ++e) {
      vals.compute(elements.bases[e], elements.gbases[e]);
      sums = sums + element_errors(*problem, vals, sol, size);
    }
    return sums;
  };
  // The deterministic variant splits and joins the same way on each run, so rounding does not
  // depend on thread scheduling. Ranges above 64 elements are halved: 200 elements become four
  // ranges of 50.
  const ErrorSums sums = tbb::parallel_deterministic_reduce(tbb::blocked_range(0, elements.n_elements(), 64),
                                                            ErrorSums(), add_range, std::plus());

  // Some quadrature rules have negative weights, so a tiny sum can fall below zero.
  err_l2 = std::sqrt(std::abs(sums.squared));
  err_h1_semi = std::sqrt(std::abs(sums.gradient_squared));
  // Combines value and gradient errors: 0.003 and 0.004 give 0.005.
  err_h1 = std::hypot(err_l2, err_h1_semi);
  err_lp = std::pow(std::abs(sums.eighth_power), 1.0 / 8);
  err_linf = sums.largest;
  err_linf_grad = sums.largest_gradient;

  computing_errors_time = stopwatch.log_took();
  logger().info("-- L2 error: {}", err_l2);
  logger().info("-- Lp error: {}", err_lp);
  logger().info("-- H1 error: {}", err_h1);
  logger().info("-- H1 semi error: {}", err_h1_semi);
  logger().info("-- Linf error: {}", err_linf);
  logger().info("-- grad max error: {}", err_linf_grad);
  // Leaves out mesh loading, the polygonal basis, the right-hand side and this error computation.
  logger().info("total time: {}s", building_basis_time + assembling_stiffness_mat_time + solving_time);
}

}  // namespace orbenta
