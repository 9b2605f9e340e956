#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace florvane {

/// The mean of the middle two values for an even count, 0 for none.
double median(std::vector<double> values);
/// The same, reordering `values` in place, as a loop that takes many small medians needs. Their order afterwards is
/// unspecified.
double median(std::span<double> values);

/// The `k`-th smallest of `values` (from 0; `k` below their count), reordering them in place so that none before
/// place `k` is larger and none after it smaller.
double nth_smallest(std::span<double> values, std::size_t k);
/// The value `share` (0 to 1) of the way through `values` in ascending order, the lower one where that falls between
/// two: `nth_smallest` at `share` times one less than their count, rounded down. Reorders them as it does; none must
/// be empty.
double quantile(std::span<double> values, double share);

}  // namespace florvane
