#include <cmath>

#include "orbenta/solver/minimizer/line_searches.hpp"

namespace minimizer {
namespace {

constexpr double twelve_halvings = 1.0 / 4096;

/// Contracts `step` while `is_rejected(step)`, until it is no longer above `shortest`.
template <class IsRejected>
double backtrack(double step, double contraction, double shortest, const IsRejected& is_rejected) {
  while (step > shortest && is_rejected(step)) step *= contraction;
  return step;
}

/// How far the value stays above the line that falls with `share` of the initial slope.
double shortfall(SearchLine& line, double step, double share) {
  return line.value_at(step) - (line.start_value() + step * share * line.start_slope());
}

}  // namespace

double armijo_linesearch(SearchLine& line, double step) {
  // A full Newton step gains half of what the slope promises on a quadratic, and less wherever the energy stiffens
  // along the step, as a hyperelastic one does. A share of one half would halve nearly every step, so that Newton's
  // method converged no faster than linearly; a small share rejects only the steps that really overshoot.
  constexpr double sufficient_decrease = 1e-4;
  // Near the minimum the decrease is below the rounding of a sum over a whole mesh, which must not decide.
  const double rounding = 1e-12 * std::abs(line.start_value());
  return backtrack(step, 0.5, step * twelve_halvings,
                   [&](double trial) { return shortfall(line, trial, sufficient_decrease) > rounding; });
}

double bisection_linesearch(SearchLine& line, double step) {
  return backtrack(step, 0.5, step * twelve_halvings,
                   [&](double trial) { return line.value_at(trial) >= line.start_value(); });
}

double Armijo::linesearch(SearchLine& line, double step) {
  constexpr double shortest = 1e-15;
  step = backtrack(step, 0.9, shortest, [&](double trial) {
    return !std::isfinite(line.value_at(trial)) || shortfall(line, trial, 0.2) > 0;
  });
  return step > shortest ? step : 0;
}

}  // namespace minimizer
