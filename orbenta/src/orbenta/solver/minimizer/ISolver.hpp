#pragma once

#include <Eigen/Core>

#include "orbenta/solver/minimizer/Criteria.hpp"

namespace minimizer {

/// An iterative minimiser of problems of one kind.
template <class ProblemType>
class ISolver {
 public:
  virtual ~ISolver() = default;

  /// `x` holds the start on entry and the last iterate on return.
  virtual void minimize(ProblemType& problem, Eigen::VectorXd& x) = 0;

  /// Whether the last iterate must not be taken for a minimum.
  virtual bool failed() const = 0;

  void setStopCriteria(const Criteria& limits) { stop_criteria_ = limits; }
  const Criteria& current_criteria() const { return current_criteria_; }
  Status status() const { return status_; }

 protected:
  explicit ISolver(const Criteria& limits) : stop_criteria_(limits) {}

  Criteria stop_criteria_;
  Criteria current_criteria_;
  Status status_ = Status::not_started;
};

}  // namespace minimizer
