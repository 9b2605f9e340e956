/*
 * Picks order statistics by partial selection, which takes linear time on average, where a full
 * sort would cost more.
 */
#include "florvane/utils/median.hpp"

#include <algorithm>

namespace florvane {

double median(std::vector<double> values) { return median(std::span<double>(values)); }

double median(std::span<double> values) {
  if (values.empty()) return 0;
  const auto upper = values.begin() + std::ssize(values) / 2;
  std::ranges::nth_element(values, upper);
  // Nothing before `upper` is larger than it now, so the largest there is the lower middle value:
  // 4, 1, 3, 2 gives (2 + 3) / 2 = 2.5.
  return values.size() % 2 == 1 ? *upper : (*std::max_element(values.begin(), upper) + *upper) / 2;
}

double nth_smallest(std::span<double> values, std::size_t k) {
  const auto at = values.begin() + static_cast<std::ptrdiff_t>(k);
  std::ranges::nth_element(values, at);
  return *at;
}

double quantile(std::span<double> values, double share) {
  return nth_smallest(values, static_cast<std::size_t>(share * static_cast<double>(values.size() - 1)));
}

}  // namespace florvane
