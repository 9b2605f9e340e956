/*
 * Turns the boundary lists of the settings into conditions and answers queries by boundary id.
 * `read_boundaries` fills the lists and the public ids, with the derived class supplying the data
 * function of each entry through `read_data`. Dirichlet and Neumann evaluation then share
 * `evaluate`, which looks up the condition of each point with `find`.
 */
#include "orbenta/problem/ListedBoundaryProblem.hpp"

#include <algorithm>

#include "orbenta/problem/parameters.hpp"

namespace orbenta {
namespace {

constexpr std::array<bool, 3> all_components = {true, true, true};

}  // namespace

void ListedBoundaryProblem::read_boundaries(const nlohmann::json& params) {
  // Without the key the earlier list stays. If reading throws, the assignment is not reached and
  // the list stays too.
  if (params.contains("dirichlet_boundary")) dirichlet_ = read_conditions(params.at("dirichlet_boundary"), true);
  dirichlet_ids = ids_of(dirichlet_);
  if (params.contains("neumann_boundary")) neumann_ = read_conditions(params.at("neumann_boundary"), false);
  neumann_ids = ids_of(neumann_);
}

auto ListedBoundaryProblem::read_conditions(const nlohmann::json& list, bool is_dirichlet) const
    -> std::vector<Condition> {
  std::vector<Condition> conditions;
  for (const nlohmann::json& entry : elements_of(list)) {
    const auto prescribed =
        is_dirichlet && reads_dimension() ? read_components(entry, "dimension", true) : all_components;
    // Drops the entries collected so far and ignores the later ones. A Neumann entry has no such
    // form: its id must convert to a number.
    if (is_dirichlet && entry.at("id") == "all") return {{std::nullopt, prescribed, read_data(entry)}};
    conditions.push_back({entry.at("id").get<int>(), prescribed, read_data(entry)});
  }
  return conditions;
}

std::vector<int> ListedBoundaryProblem::ids_of(const std::vector<Condition>& conditions) {
  std::vector<int> ids;
  for (const Condition& condition : conditions) {
    // An "all" condition has no number to report, so its id list is empty.
    if (condition.id) ids.push_back(*condition.id);
  }
  return ids;
}

auto ListedBoundaryProblem::find(const std::vector<Condition>& conditions, int boundary_id) -> const Condition* {
  // A condition without an id matches every boundary. Otherwise the first match in list order
  // wins.
  const auto found = std::ranges::find_if(conditions, [&](const Condition& c) { return !c.id || c.id == boundary_id; });
  return found == conditions.end() ? nullptr : &*found;
}

bool ListedBoundaryProblem::is_dimention_dirichet(int boundary_id, int component) const {
  const Condition* condition = find(dirichlet_, boundary_id);
  // An unlisted boundary counts as prescribed in every component, which goes with the zeros that
  // `evaluate` leaves there.
  return !condition || condition->prescribed.at(component);
}

bool ListedBoundaryProblem::all_dimentions_dirichelt() const {
  return std::ranges::all_of(dirichlet_, [](const Condition& c) { return c.prescribed == all_components; });
}

void ListedBoundaryProblem::evaluate(const std::vector<Condition>& conditions, const BoundaryPoints& at, double t,
                                     Values& values) const {
  // Rows without a condition keep these zeros.
  set_zero(at.points, values);
  for (int i = 0; i < at.size(); ++i) {
    const Condition* condition = find(conditions, at.boundary_id(i));
    if (!condition) continue;
    for (int component = 0; component < values.cols(); ++component) {
      // The data are those at t = 1: with data 4 and t = 0.5 the entry is 2. Components whose flag
      // is false are filled as well.
      values(i, component) = t * condition->data(at, i, component);
    }
  }
}

}  // namespace orbenta
