/*
 * Minimises a problem by stepping along directions from a limited-memory estimate of the inverse
 * Hessian. Each pass turns the gradient into a descent direction, lets the chosen line search pick
 * a step, and feeds the change of point and gradient back into the estimate. The loop ends on a
 * small gradient, a stop criterion, a step that leads nowhere, or a callback that returns false.
 */
#include "orbenta/solver/minimizer/LbfgsSolverL2.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <stdexcept>

#include "orbenta/utils/Logger.hpp"

namespace minimizer {
namespace {

/// An estimate of the inverse Hessian from the last steps s and the changes y of the gradient along them.
class InverseHessian {
 public:
  void learn(Eigen::VectorXd s, Eigen::VectorXd y) {
    const double curvature = y.dot(s);
    // Any other pair would make the estimate indefinite.
    if (!(curvature > 0)) return;
    // Inverse curvature along the newest step: for f = 2x² and s = 1, y is 4 and the scale is 4 /
    // 16 = 0.25, the exact inverse of f″ = 4.
    scale_ = curvature / y.squaredNorm();
    if (pairs_.size() == max_pairs) pairs_.pop_front();
    pairs_.push_back({std::move(s), std::move(y), 1 / curvature});
  }

  void forget() { pairs_.clear(); }

  // The two-loop recursion: newest pair to oldest, scaling, then oldest to newest, so pairs_ must
  // stay in order of age. Without pairs it returns scale_ · q, which at the start is q itself.
  Eigen::VectorXd times(Eigen::VectorXd q) const {
    std::array<double, max_pairs> alpha;
    for (size_t i = pairs_.size(); i-- > 0;) {
      alpha[i] = pairs_[i].rho * pairs_[i].s.dot(q);
      q -= alpha[i] * pairs_[i].y;
    }
    q *= scale_;
    for (size_t i = 0; i < pairs_.size(); ++i) q += (alpha[i] - pairs_[i].rho * pairs_[i].y.dot(q)) * pairs_[i].s;
    return q;
  }

 private:
  static constexpr size_t max_pairs = 10;

  struct Pair {
    Eigen::VectorXd s;
    Eigen::VectorXd y;
    double rho;
  };

  std::deque<Pair> pairs_;
  double scale_ = 1;
};

// Relative to the size of x: 5e-3 at ‖x‖ = 50, but never below 1e-4.
double gradient_tolerance(const Iterate& iterate) { return 1e-4 * std::max(1.0, iterate.x.norm()); }

/// Starts afresh down the gradient when the estimate's direction does not clearly descend.
Eigen::VectorXd descent_direction(InverseHessian& estimate, const Iterate& iterate) {
  const Eigen::VectorXd ascent = estimate.times(iterate.gradient);
  // A NaN product fails this comparison too and leads to the restart.
  if (iterate.gradient.dot(ascent) >= 1e-4 * gradient_tolerance(iterate)) return -ascent;
  estimate.forget();
  return -iterate.gradient;
}

}  // namespace

void LbfgsSolverL2::setLineSearch(const std::string& name) {
  if (name != "armijo" && name != "more_thuente") throw std::invalid_argument(unknown_line_search);
  line_search_ = name == "armijo" ? Armijo::linesearch : MoreThuente::linesearch;
  orbenta::logger().debug("\tline search {}", name);
}

void LbfgsSolverL2::minimize(Problem& problem, Eigen::VectorXd& x) {
  current_criteria_ = {};
  Iterate current = Iterate::at(problem, x);
  // not_started lies below no_criterion_met, so the loop condition admits both; a start that is
  // not finite skips the loop and leaves x as it was.
  status_ = current.is_finite() ? Status::not_started : Status::stopped;

  InverseHessian estimate;
  while (status_ <= Status::no_criterion_met && current.gradient.norm() >= gradient_tolerance(current)) {
    const Eigen::VectorXd direction = descent_direction(estimate, current);
    SearchLine line(problem, current, direction);
    // The line refers to current and direction, so current may change only after next has been
    // built.
    Iterate next = line.iterate_at(line_search_(line, 1));
    // Leaves current at the last finite iterate, which is what x receives.
    if (!next.is_finite() || next.x == current.x) {
      status_ = Status::stopped;
      break;
    }
    estimate.learn(next.x - current.x, next.gradient - current.gradient);
    current = std::move(next);

    current_criteria_.gradNorm = current.gradient.norm();
    orbenta::logger().debug("\titer: {}, f = {}, ‖g‖_2 = {}", current_criteria_.iterations, current.value,
                            current_criteria_.gradNorm);
    ++current_criteria_.iterations;
    status_ = checkStopCriteria(stop_criteria_, current_criteria_);
    if (!problem.callback(current_criteria_, current.x)) break;
  }
  x = current.x;
}

}  // namespace minimizer
