/*
 * Finds a verdict by its name in `verdict_table`, and checks at compile time that the rows follow
 * the enum's values.
 */
#include "florvane/detection/Verdict.hpp"

namespace florvane {
namespace {

constexpr bool is_in_order() {
  for (std::size_t k = 0; k < verdict_table.size(); ++k)
    if (static_cast<std::size_t>(verdict_table[k].verdict) != k) return false;
  return true;
}
// A misplaced row would make `verdict_words` return another verdict's texts.
static_assert(is_in_order(), "verdict_table holds one row for each verdict, in the order of Verdict");

}  // namespace

std::optional<Verdict> verdict_from_name(std::string_view name) {
  for (const VerdictWords& entry : verdict_table)
    if (entry.name == name) return entry.verdict;
  return std::nullopt;
}

}  // namespace florvane
