// J. J. Moré and D. J. Thuente, "Line search algorithms with guaranteed sufficient decrease", ACM TOMS 20 (1994).

#include <algorithm>
#include <cmath>
#include <utility>

#include "orbenta/solver/minimizer/line_searches.hpp"

namespace minimizer {
namespace {

using Trial = MoreThuente::Trial;
using Interval = MoreThuente::Interval;

// The value must fall by this share of what the initial slope promises. It also sets
// `required_slope_`.
constexpr double sufficient_decrease = 1e-4;
constexpr double sufficient_flatness = 1e-2;
// Relative to the upper end of the interval: with that end at 2, the search stops once the width
// is 2e-15 or less.
constexpr double narrowest_interval = 1e-15;
constexpr double shortest_step = 1e-15;
constexpr double longest_step = 1e15;
constexpr double extrapolation = 4;
constexpr double shrinkage = 0.66;
constexpr int max_trials = 20;

/// The minimiser of the cubic through two trials, as a fraction of the way from the first to the second.
struct CubicMinimum {
  double fraction;
  // False when the discriminant is not positive, so that the cubic has no minimum to aim for.
  bool exists;
};

// Fits the values and the slopes at both ends. Dividing by `scale` keeps the squares from
// overflowing, and `gamma` takes the sign of the direction so that its root is the minimum
// whichever trial comes first. Values 1 and 4 with slopes -2 and 4 at steps 0 and 3 give theta -1,
// gamma 3 and the fraction 4/12, hence step 1.
CubicMinimum cubic_minimum(const Trial& from, const Trial& to) {
  const double theta = 3 * (from.value - to.value) / (to.step - from.step) + from.slope + to.slope;
  const double scale = std::max({std::abs(theta), std::abs(from.slope), std::abs(to.slope)});
  const double discriminant = (theta / scale) * (theta / scale) - (from.slope / scale) * (to.slope / scale);
  const double gamma = std::copysign(scale * std::sqrt(std::max(0.0, discriminant)), to.step - from.step);
  return {(gamma - from.slope + theta) / (gamma - from.slope + gamma + to.slope), gamma != 0};
}

double between(const Trial& from, const Trial& to, double fraction) {
  return from.step + fraction * (to.step - from.step);
}

double cubic_step(const Trial& from, const Trial& to) { return between(from, to, cubic_minimum(from, to).fraction); }

/// Where the slope, taken as linear, vanishes.
double secant_step(const Trial& from, const Trial& to) {
  return between(from, to, from.slope / (from.slope - to.slope));
}

/// The trial is higher than the best: a minimum lies between them, and likely near the best.
double step_after_rise(const Trial& best, const Trial& trial) {
  // The mean slope with its sign reversed. The quadratic below fits both values but only the slope
  // at the best, since the slope at a trial that overshot says less about the minimum.
  const double chord = (best.value - trial.value) / (trial.step - best.step);
  const double cubic = cubic_step(best, trial);
  const double quadratic = between(best, trial, best.slope / (chord + best.slope) / 2);
  // Keeps to the cubic when it lies nearer the best, and otherwise goes only halfway from it to
  // the quadratic.
  return std::abs(cubic - best.step) < std::abs(quadratic - best.step) ? cubic : cubic + (quadratic - cubic) / 2;
}

/// The slope has changed its sign.
double step_after_turn(const Trial& best, const Trial& trial) {
  const double cubic = cubic_step(trial, best);
  const double secant = secant_step(trial, best);
  // The minimum is bracketed by now, so the proposal farther from the trial is the one that
  // narrows the interval more boldly.
  return std::abs(cubic - trial.step) > std::abs(secant - trial.step) ? cubic : secant;
}

/// The descent goes on but flattens. `bound` is the farthest step allowed in its direction.
double step_after_flattening(const Interval& interval, const Trial& trial, double bound) {
  const auto [fraction, exists] = cubic_minimum(trial, interval.best);
  // A negative fraction lies beyond the trial, on the side away from the best. A cubic without a
  // minimum there suggests going as far as allowed.
  const double cubic = exists && fraction < 0 ? between(trial, interval.best, fraction) : bound;
  const double secant = secant_step(trial, interval.best);
  const double to_cubic = std::abs(trial.step - cubic);
  const double to_secant = std::abs(trial.step - secant);
  // Inside a bracket the nearer proposal is the cautious one; without a bracket the farther one
  // gets to the minimum sooner.
  return (interval.is_bracketed ? to_cubic < to_secant : to_cubic > to_secant) ? cubic : secant;
}

/// The same trial on the function f(step) − slope · step.
Trial tilted(const Trial& trial, double slope) {
  return {trial.step, trial.value - trial.step * slope, trial.slope - slope};
}

// Tilting by the negated slope restores the interval, up to rounding.
Interval tilted(const Interval& interval, double slope) {
  return {tilted(interval.best, slope), tilted(interval.other, slope), interval.is_bracketed};
}

// Holds the state of one search. Both ends of the interval begin at step 0, and `start_` must be
// declared before `required_slope_` and `interval_`, which are initialised from it.
class Search {
 public:
  explicit Search(SearchLine& line)
      : line_(line),
        start_{0, line.start_value(), line.start_slope()},
        required_slope_(sufficient_decrease * start_.slope),
        interval_{start_, start_} {}

  double cvsrch(double step) {
    for (int n_trials = 1; n_trials < max_trials; ++n_trials) {
      const auto [lowest, highest] = range_around(step);
      step = std::clamp(step, shortest_step, ceiling_);
      // Only a bracket can be exhausted: a step on or outside its ends, or ends that nearly
      // coincide, would teach nothing new, and the best step is returned.
      const bool is_exhausted = step <= lowest || step >= highest || highest - lowest <= narrowest_interval * highest;
      if (interval_.is_bracketed && is_exhausted) break;

      const Trial trial{step, line_.value_at(step), line_.slope_at(step)};
      if (!std::isfinite(trial.value) || !std::isfinite(trial.slope)) {
        // The interval stays as it was, because a value or slope that is not finite would spoil
        // the fits. The retreat still counts as a trial.
        step = retreat_from(step);
        continue;
      }
      if (is_final(trial)) return step;
      const std::optional<double> next = propose(trial, lowest, highest);
      if (!next) break;
      step = bisect_if_slow(*next);
    }
    return interval_.best.step;
  }

 private:
  /// Where the trial after `step` may lie.
  std::pair<double, double> range_around(double step) const {
    if (interval_.is_bracketed) return std::minmax(interval_.best.step, interval_.other.step);
    // With the best at 0 and a step of 1, the next trial may lie anywhere up to 1 + 4 * (1 - 0) =
    // 5.
    return {interval_.best.step, step + extrapolation * (step - interval_.best.step)};
  }

  double retreat_from(double step) {
    step = (interval_.best.step + step) / 2;
    // Later steps stay at or below this point, away from where the function broke down. The
    // ceiling must not drop below `shortest_step`, or the bounds of `std::clamp` in `cvsrch` would
    // cross.
    ceiling_ = std::max({step, interval_.best.step, shortest_step});
    return step;
  }

  bool decreases_enough(const Trial& trial) const { return trial.value <= start_.value + trial.step * required_slope_; }

  bool is_final(const Trial& trial) const {
    // The function still falls steeply at the ceiling, but no longer step is allowed. Comparing
    // for equality works because clamping yields the ceiling itself.
    if (trial.step == ceiling_ && decreases_enough(trial) && trial.slope <= required_slope_) return true;
    if (trial.step == shortest_step && (!decreases_enough(trial) || trial.slope >= required_slope_)) return true;
    // The strong Wolfe conditions. An initial slope of -2 accepts a slope between -0.02 and 0.02,
    // if the value has also fallen by 2e-4 times the step.
    return decreases_enough(trial) && std::abs(trial.slope) <= sufficient_flatness * -start_.slope;
  }

  std::optional<double> propose(const Trial& trial, double lowest, double highest) {
    // Once ended, the first stage does not come back.
    if (decreases_enough(trial) && trial.slope >= required_slope_) is_first_stage_ = false;
    // Until some step decreases enough, the search is for a minimum of the distance above the required decrease.
    const bool is_tilted = is_first_stage_ && trial.value <= interval_.best.value && !decreases_enough(trial);
    const double tilt = is_tilted ? required_slope_ : 0;
    Interval interval = tilted(interval_, tilt);
    // The interval and the trial must carry the same tilt, or their values could not be compared.
    const std::optional<double> next = MoreThuente::cstep(interval, tilted(trial, tilt), lowest, highest);
    interval_ = tilted(interval, -tilt);
    return next;
  }

  double bisect_if_slow(double step) {
    if (!interval_.is_bracketed) return step;
    const double width = std::abs(interval_.other.step - interval_.best.step);
    // Compares with the width two updates ago. Widths of 5, 4 and 3.5 trigger it at the third, as
    // 3.5 is above 0.66 * 5 = 3.3, and the next step is the midpoint.
    if (width >= shrinkage * width_before_last_) step = between(interval_.best, interval_.other, 0.5);
    width_before_last_ = std::exchange(last_width_, width);
    return step;
  }

  SearchLine& line_;
  Trial start_;
  double required_slope_;
  Interval interval_;
  bool is_first_stage_ = true;
  double ceiling_ = longest_step;
  double last_width_ = longest_step;
  double width_before_last_ = 2 * longest_step;
};

}  // namespace

double MoreThuente::linesearch(SearchLine& line, double step) {
  // The tests in `Search` assume a negative initial slope, so other directions are turned away
  // here.
  return line.start_slope() >= 0 ? step : Search(line).cvsrch(step);
}

std::optional<double> MoreThuente::cstep(Interval& interval, const Trial& trial, double lowest, double highest) {
  // These names refer into `interval`, so assigning to them updates the caller's copy.
  auto& [best, other, is_bracketed] = interval;
  const bool is_inside = trial.step > std::min(best.step, other.step) && trial.step < std::max(best.step, other.step);
  // The trial must lie downhill from the best and, once there is a bracket, strictly inside it.
  // All refusals come before the first change to the interval.
  if ((is_bracketed && !is_inside) || best.slope * (trial.step - best.step) >= 0 || highest < lowest)
    return std::nullopt;

  const bool rises = trial.value > best.value;
  const bool turns = !rises && trial.slope * std::copysign(1.0, best.slope) < 0;
  const bool flattens = !rises && !turns && std::abs(trial.slope) < std::abs(best.slope);
  const double bound = trial.step > best.step ? highest : lowest;
  // Computed before the interval is updated, because the fits need the old best.
  const double proposal = rises          ? step_after_rise(best, trial)
                          : turns        ? step_after_turn(best, trial)
                          : flattens     ? step_after_flattening(interval, trial, bound)
                          : is_bracketed ? cubic_step(trial, other)
                                         : bound;

  if (rises || turns) {
    // Must precede the update of `best`: after a turn, the old best becomes the other end.
    other = rises ? trial : best;
    is_bracketed = true;
  }
  if (!rises) best = trial;

  const double step = std::clamp(proposal, lowest, highest);
  if (!is_bracketed || !(rises || flattens)) return step;
  // Stops the step from landing close to the far end, which would hardly shrink the bracket. With
  // the best at 0 and the other end at 3, it goes no farther than 1.98.
  const double farthest = between(best, other, shrinkage);
  return other.step > best.step ? std::min(farthest, step) : std::max(farthest, step);
}

}  // namespace minimizer
