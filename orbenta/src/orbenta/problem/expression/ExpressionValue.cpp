/*
 * Wraps a compiled expression: init swaps in a constant or a parsed formula, and operator()
 * evaluates it at a point.
 */
#include "orbenta/problem/expression/ExpressionValue.hpp"

#include <array>
#include <nlohmann/json.hpp>

#include "orbenta/utils/Logger.hpp"

namespace orbenta {

void ExpressionValue::init(const std::string& text) {
  // Resetting first means that a text that fails to compile leaves 0 and not the formula before
  // it.
  init(0.0);
  if (text.empty()) return;

  // The positions match the order of the array in operator().
  const expr_binding coordinates[] = {{"x", expr_argument{0}}, {"y", expr_argument{1}}, {"z", expr_argument{2}}};
  int error = 0;
  expr_tree tree = expr_compile(text, coordinates, &error);
  if (tree.empty()) {
    logger().error("Unable to parse {}, error, {}", text, error);
  } else {
    tree_ = std::move(tree);
  }
}

void ExpressionValue::init(const nlohmann::json& value) {
  if (value.is_number()) {
    init(value.get<double>());
  } else {
    init(value.get<std::string>());
  }
}

double ExpressionValue::operator()(double x, double y, double z) const { return expr_eval(tree_, std::array{x, y, z}); }

}  // namespace orbenta
