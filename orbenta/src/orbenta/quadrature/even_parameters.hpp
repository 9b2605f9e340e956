#pragma once

#include <stdexcept>
#include <vector>

namespace orbenta {

/// `n` evenly spaced values from 0 to 1. The last may fall short of 1 by rounding, and a single one is 1.
inline std::vector<double> even_parameters(int n) {
  if (n < 0) throw std::invalid_argument("The number of samples must not be negative");
  if (n == 1) return {1};
  const double step = 1.0 / (n - 1);
  std::vector<double> t(n);
  for (int k = 0; k < n; ++k) t[k] = k * step;
  return t;
}

}  // namespace orbenta
