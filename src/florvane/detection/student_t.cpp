/*
 * Computes Student's t probabilities with Boost in double precision, the matrix form through the
 * scalar one, which handles the extreme inputs before Boost sees them.
 */
#include "florvane/detection/student_t.hpp"

#include <algorithm>
#include <boost/math/distributions/students_t.hpp>
#include <cmath>
#include <limits>
#include <numbers>

namespace student_t {
namespace {

// By default Boost computes in long double, which is several times slower.
using Distribution =
    boost::math::students_t_distribution<double,
                                         boost::math::policies::policy<boost::math::policies::promote_double<false>>>;

constexpr double normal_above_dof = 1e7;

}  // namespace

double tcdf(double x, double v) {
  // Negated so that a NaN `v` is caught too.
  if (!(v > 0) || std::isnan(x)) return std::numeric_limits<double>::quiet_NaN();
  // The normal CDF; at infinite x, erfc gives 2 or 0, hence exactly 1 or 0.
  if (v > normal_above_dof || std::isinf(x)) return std::erfc(-x / std::numbers::sqrt2) / 2;
  return cdf(Distribution(v), x);
}

Eigen::MatrixXd tcdf(const Eigen::MatrixXd& x, const Eigen::MatrixXd& v) {
  Eigen::MatrixXd p(std::min(x.rows(), v.rows()), std::min(x.cols(), v.cols()));
  for (Eigen::Index i = 0; i < p.size(); ++i) p(i) = tcdf(x(i), v(i));
  return p;
}

// The complement takes the upper tail itself: 1 - `level` would round to 1 for a level of 1e-20.
double critical_value(double level, double v) { return quantile(complement(Distribution(v), level)); }

}  // namespace student_t
