#pragma once

#include "orbenta/solver/minimizer/SearchLine.hpp"

// Each search returns a step along its line, starting from the trial `step`.

namespace minimizer {

using LineSearch = double (*)(SearchLine& line, double step);

/// What every minimiser says to a name that is not among its searches.
inline constexpr const char* unknown_line_search = "[SparseNewtonDescentSolver] Unknown line search.";

/// Halves the step, at most 12 times, until the value falls by 1e-4 of what the slope promises.
/// A NaN trial is returned as it is: Newton's method then fails, and its caller takes a smaller load step.
double armijo_linesearch(SearchLine& line, double step);

/// The same, content with any decrease.
double bisection_linesearch(SearchLine& line, double step);

struct Armijo {
  /// Shortens the step by a tenth until the value is finite and falls by a fifth of what the slope promises.
  /// Gives 0 when no step above 1e-15 does.
  static double linesearch(SearchLine& line, double step);
};

/// The search of Moré and Thuente for a step that meets the strong Wolfe conditions.
struct MoreThuente {
  /// A step with the value and the slope there.
  struct Trial {
    double step;
    double value;
    double slope;
  };

  /// What is known about where the minimum lies.
  struct Interval {
    Trial best;   ///< the lowest value so far
    Trial other;  ///< the other end
    bool is_bracketed = false;
  };

  /// Makes at most 20 trials, retreating from those that are not finite, and may give 0 when none was any good.
  /// A direction that does not descend gives `step` back.
  static double linesearch(SearchLine& line, double step);

  /// Takes `trial` into the interval and returns the next step to try, between the two bounds.
  /// Returns nothing, and changes nothing, when the trial does not fit the interval.
  static std::optional<double> cstep(Interval& interval, const Trial& trial, double lowest, double highest);
};

}  // namespace minimizer
