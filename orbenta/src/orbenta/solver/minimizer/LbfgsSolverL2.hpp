#pragma once

#include <string>

#include "orbenta/solver/minimizer/ISolver.hpp"
#include "orbenta/solver/minimizer/line_searches.hpp"

namespace minimizer {

/// Limited-memory BFGS on the last ten steps. It is done once ‖g‖ < 1e-4 · max(1, ‖x‖).
class LbfgsSolverL2 final : public ISolver<Problem> {
 public:
  LbfgsSolverL2() : ISolver({.iterations = 10000, .gradNorm = 1e-4}) {}

  /// "armijo", which is the default, or "more_thuente". Any other name throws `std::invalid_argument`.
  void setLineSearch(const std::string& name);

  void minimize(Problem& problem, Eigen::VectorXd& x) override;

  /// True when it ran out of iterations, could not move or met a number that is not finite.
  bool failed() const override { return status_ == Status::iteration_limit || status_ == Status::stopped; }

 private:
  LineSearch line_search_ = Armijo::linesearch;
};

}  // namespace minimizer
