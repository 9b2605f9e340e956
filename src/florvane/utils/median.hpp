#pragma once

#include <span>
#include <vector>

namespace florvane {

/// The mean of the middle two values for an even count, 0 for none.
double median(std::vector<double> values);
/// The same, reordering `values` in place, as a loop that takes many small medians needs.
double median(std::span<double> values);

}  // namespace florvane
