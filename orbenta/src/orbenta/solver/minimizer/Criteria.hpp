#pragma once

#include <cstddef>

namespace minimizer {

/// The progress of a minimiser, or the limits at which it stops. A limit of 0 is no limit.
struct Criteria {
  std::size_t iterations = 0;
  double xDelta = 0;
  double fDelta = 0;
  double gradNorm = 0;
  double condition = 0;
};

/// Why a minimiser stopped. Reports show these numbers.
enum class Status {
  not_started = -1,
  no_criterion_met = 0,
  iteration_limit = 1,
  x_delta = 2,
  f_delta = 3,
  grad_norm = 4,
  condition = 5,
  stopped = 6,  ///< by the minimiser itself: a number that is not finite, or a step that is too small
};

inline Status checkStopCriteria(const Criteria& stop, const Criteria& current) {
  if (stop.iterations > 0 && current.iterations > stop.iterations) return Status::iteration_limit;
  if (stop.xDelta > 0 && current.xDelta < stop.xDelta) return Status::x_delta;
  if (stop.fDelta > 0 && current.fDelta < stop.fDelta) return Status::f_delta;
  if (stop.gradNorm > 0 && current.gradNorm < stop.gradNorm) return Status::grad_norm;
  if (stop.condition > 0 && current.condition > stop.condition) return Status::condition;
  return Status::no_criterion_met;
}

}  // namespace minimizer
