#pragma once

#include <Eigen/Core>
#include <array>
#include <concepts>

namespace orbenta {

/// One quadratic B-spline. It is zero outside its knots. At a knot it takes the limit from the right, but at the last
/// one the limit from the left.
class QuadraticBSpline {
 public:
  /// Not decreasing. Repeated knots clamp the spline at that end.
  using Knots = std::array<double, 4>;

  void init(const Knots& knots) { knots_ = knots; }

  double interpolate(double x) const { return evaluate(x).value; }
  double derivative(double x) const { return evaluate(x).slope; }

  /// One row per entry of `ts`, taken column by column.
  void interpolate(const Eigen::MatrixXd& ts, Eigen::MatrixXd& result) const;
  void derivative(const Eigen::MatrixXd& ts, Eigen::MatrixXd& result) const;

 private:
  struct Sample {
    double value, slope;
  };
  Sample evaluate(double x) const;

  Knots knots_ = {};
};

/// The product of one quadratic B-spline per coordinate.
template <int Dim>
class TensorBSpline {
 public:
  void init(const std::array<QuadraticBSpline::Knots, Dim>& knots) {
    for (int c = 0; c < Dim; ++c) factors_[c].init(knots[c]);
  }

  /// The value at one point.
  double interpolate(std::same_as<double> auto... coordinates) const requires(sizeof...(coordinates) == Dim) {
    Eigen::VectorXd value;
    interpolate(Eigen::MatrixXd{{coordinates...}}, value);
    return value(0);
  }

  /// The value at each row of `uv`.
  void interpolate(const Eigen::MatrixXd& uv, Eigen::VectorXd& result) const {
    result.setOnes(uv.rows());
    for (int c = 0; c < Dim; ++c) {
      for (int k = 0; k < uv.rows(); ++k) result(k) *= factors_[c].interpolate(uv(k, c));
    }
  }

  /// The gradient at each row of `uv`.
  void derivative(const Eigen::MatrixXd& uv, Eigen::MatrixXd& result) const {
    result.setOnes(uv.rows(), Dim);
    for (int c = 0; c < Dim; ++c) {
      for (int k = 0; k < uv.rows(); ++k) {
        const double value = factors_[c].interpolate(uv(k, c)), slope = factors_[c].derivative(uv(k, c));
        for (int along = 0; along < Dim; ++along) result(k, along) *= along == c ? slope : value;
      }
    }
  }

 private:
  std::array<QuadraticBSpline, Dim> factors_;
};

using QuadraticBSpline2d = TensorBSpline<2>;
using QuadraticBSpline3d = TensorBSpline<3>;

}  // namespace orbenta
