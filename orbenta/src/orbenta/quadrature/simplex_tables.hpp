#pragma once

#include <array>
#include <span>

// The simplex rules that have no closed form. Their weights sum to 1.

namespace orbenta {

template <int Dim>
struct WeightedPoint {
  std::array<double, Dim> position;
  double weight;
};

/// Degrees 4 to 15.
std::span<const WeightedPoint<2>> tabulated_triangle_rule(int degree);

/// Degrees 5 to 14.
std::span<const WeightedPoint<3>> tabulated_tetrahedron_rule(int degree);

}  // namespace orbenta
