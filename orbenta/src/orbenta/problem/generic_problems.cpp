/*
 * Turns json settings into a constant load and, for each boundary entry, three expressions that
 * are evaluated on demand. Both problems read their load before the boundaries; `read_data` makes
 * one entry into a `Formulas`, which picks the expression by component and feeds it one row of
 * points.
 */
#include "orbenta/problem/generic_problems.hpp"

#include "orbenta/problem/expression/ExpressionValue.hpp"
#include "orbenta/problem/parameters.hpp"

namespace orbenta {
namespace {

/// One expression per component.
struct Formulas {
  explicit Formulas(const std::array<nlohmann::json, 3>& sources) {
    for (int k = 0; k < 3; ++k) components[k].init(sources[k]);
  }

  double operator()(const BoundaryPoints& at, int i, int component) const {
    const auto point = at.points.row(i);
    return components[component](point(0), point(1), point.size() > 2 ? point(2) : 0);
  }

  std::array<ExpressionValue, 3> components;
};

bool has_array(const nlohmann::json& params, const char* key) {
  return params.contains(key) && params.at(key).is_array();
}

}  // namespace

void GenericScalarProblem::set_parameters(const nlohmann::json& params) {
  read_if_present(params, "rhs", load.x());
  read_boundaries(params);
}

auto GenericScalarProblem::read_data(const nlohmann::json& entry) const -> Data {
  // A missing "value" throws here, whereas the tensor problem takes it as zero.
  return Formulas({entry.at("value"), 0, 0});
}

void GenericTensorProblem::set_parameters(const nlohmann::json& params) {
  // Without an array the load stays as it was; [1, 2] gives (1, 2, 0).
  if (has_array(params, "rhs")) load = Eigen::RowVector3d(read_components(params, "rhs", 0.0).data());
  read_boundaries(params);
}

auto GenericTensorProblem::read_data(const nlohmann::json& entry) const -> Data {
  if (!has_array(entry, "value")) return Formulas({0, 0, 0});
  return Formulas(read_components(entry, "value", nlohmann::json(0)));
}

}  // namespace orbenta
