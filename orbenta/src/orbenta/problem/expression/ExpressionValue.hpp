#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

#include "orbenta/problem/expression/expression.hpp"

namespace orbenta {

/// A number, or a formula in x, y and z. It starts as 0, and any number of threads may evaluate it.
class ExpressionValue {
 public:
  void init(double constant) { tree_ = {constant}; }

  /// An empty text counts as 0. So does one that does not compile, and an error is logged.
  void init(const std::string& text);

  /// A json number or text; any other type raises json's type error.
  void init(const nlohmann::json& value);

  double operator()(double x, double y, double z = 0) const;

 private:
  expr_tree tree_{0.0};
};

}  // namespace orbenta
