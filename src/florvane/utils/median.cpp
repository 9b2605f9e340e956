#include "florvane/utils/median.hpp"

#include <algorithm>

namespace florvane {

double median(std::vector<double> values) { return median(std::span<double>(values)); }

double median(std::span<double> values) {
  if (values.empty()) return 0;
  const auto upper = values.begin() + std::ssize(values) / 2;
  std::ranges::nth_element(values, upper);
  return values.size() % 2 == 1 ? *upper : (*std::max_element(values.begin(), upper) + *upper) / 2;
}

}  // namespace florvane
