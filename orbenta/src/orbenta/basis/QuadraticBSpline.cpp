/*
 * Evaluates a quadratic B-spline piece by piece in closed form; the matrix versions apply the
 * scalar ones entry by entry, and value and slope both come from `evaluate`.
 */
#include "orbenta/basis/QuadraticBSpline.hpp"

namespace orbenta {

void QuadraticBSpline::interpolate(const Eigen::MatrixXd& ts, Eigen::MatrixXd& result) const {
  result = ts.reshaped().unaryExpr([this](double x) { return interpolate(x); });
}

void QuadraticBSpline::derivative(const Eigen::MatrixXd& ts, Eigen::MatrixXd& result) const {
  result = ts.reshaped().unaryExpr([this](double x) { return derivative(x); });
}

QuadraticBSpline::Sample QuadraticBSpline::evaluate(double x) const {
  constexpr double same_knot = 1e-12;
  const auto [t0, t1, t2, t3] = knots_;
  // The negated test sends a NaN here as well.
  if (!(x >= t0 && x <= t3) || t3 - t0 < same_knot) return {0, 0};

  // The last piece that has a length also serves the last knot.
  if (x < t1 || t3 - t1 < same_knot) {
    const double scale = (t2 - t0) * (t1 - t0);
    return {(x - t0) * (x - t0) / scale, 2 * (x - t0) / scale};
  }
  // Knots 0, 0, 1, 1 skip the first piece and give 2x(1 - x) here, even at x = 1.
  if (x < t2 || t3 - t2 < same_knot) {
    const double left = (t2 - t0) * (t2 - t1), right = (t3 - t1) * (t2 - t1);
    return {(x - t0) * (t2 - x) / left + (x - t1) * (t3 - x) / right,
            (t0 + t2 - 2 * x) / left + (t1 + t3 - 2 * x) / right};
  }
  const double scale = (t3 - t1) * (t3 - t2);
  return {(t3 - x) * (t3 - x) / scale, 2 * (x - t3) / scale};
}

}  // namespace orbenta
