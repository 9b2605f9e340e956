/*
 * Keeps refusals as warnings without repeats, and reads back from a refusal's text the place it
 * names.
 */
#include "florvane/judgements/refusals.hpp"

#include <algorithm>
#include <regex>
#include <utility>

namespace florvane {

void Refusals::keep(std::string message) {
  // Whole texts are compared, so messages differing in one digit both stay.
  if (std::ranges::find(set_aside_, message) == set_aside_.end()) set_aside_.push_back(std::move(message));
}

std::optional<Eigen::Vector2d> place_named(std::string_view refusal) {
  // Plain decimals only: "near (1e3, 5)" gives no place.
  static const std::regex near(R"(near \((-?[0-9]+(?:\.[0-9]+)?), (-?[0-9]+(?:\.[0-9]+)?)\))");
  std::match_results<std::string_view::const_iterator> match;
  if (!std::regex_search(refusal.begin(), refusal.end(), match, near)) return std::nullopt;
  return Eigen::Vector2d(std::stod(match[1].str()), std::stod(match[2].str()));
}

}  // namespace florvane
