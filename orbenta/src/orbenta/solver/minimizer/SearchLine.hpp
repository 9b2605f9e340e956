#pragma once

#include <Eigen/Core>
#include <cmath>
#include <optional>

#include "orbenta/solver/minimizer/Problem.hpp"

namespace minimizer {

/// A point of a problem, with what a minimiser knows about it.
struct Iterate {
  Eigen::VectorXd x;
  double value;
  Eigen::VectorXd gradient;

  static Iterate at(Problem& problem, const Eigen::VectorXd& x) {
    Iterate iterate{x, problem.value(x), {}};
    problem.gradient(x, iterate.gradient);
    return iterate;
  }

  bool is_finite() const { return std::isfinite(value) && gradient.allFinite(); }
};

/// A problem restricted to the points x + step · direction.
///
/// Every evaluation runs over a whole mesh, so the line remembers its last one: the step that a search accepts is not
/// evaluated again. It refers to its arguments.
class SearchLine {
 public:
  SearchLine(Problem& problem, const Iterate& start, const Eigen::VectorXd& direction)
      : problem_(problem), start_(start), direction_(direction) {}

  double start_value() const { return start_.value; }
  double start_slope() const { return start_.gradient.dot(direction_); }

  Eigen::VectorXd point_at(double step) const { return start_.x + step * direction_; }

  double value_at(double step) {
    if (value_step_ != step) value_ = problem_.value(point_at(step));
    value_step_ = step;
    return value_;
  }

  const Eigen::VectorXd& gradient_at(double step) {
    if (gradient_step_ != step) problem_.gradient(point_at(step), gradient_);
    gradient_step_ = step;
    return gradient_;
  }

  double slope_at(double step) { return gradient_at(step).dot(direction_); }

  Iterate iterate_at(double step) { return {point_at(step), value_at(step), gradient_at(step)}; }

 private:
  Problem& problem_;
  const Iterate& start_;
  const Eigen::VectorXd& direction_;

  std::optional<double> value_step_;
  double value_ = 0;
  std::optional<double> gradient_step_;
  Eigen::VectorXd gradient_;
};

}  // namespace minimizer
