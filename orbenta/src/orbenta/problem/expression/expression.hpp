#pragma once

#include <functional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

// Infix formulas over doubles, such as "0.1 * sin(pi * x)", compiled once and evaluated often.
//
// From loose to tight the operators are `,` (its right side), `+ -`, `* / %`, `^` and the signs. All associate to the
// left, so -2^2 is 4 and 2^3^2 is 64. A function of one argument needs no brackets: sin x^2 is (sin x)^2.
// Built in are abs acos asin atan atan2 ceil cos cosh e exp fac floor ln log log10 ncr npr pi pow sin sinh sqrt tan
// tanh; `log` has base 10.

namespace orbenta {

/// A variable whose value is handed to `expr_eval`, at this position.
struct expr_argument {
  int position;
};

struct expr_function {
  static constexpr int max_arity = 7;

  int arity;
  std::function<double(const double* arguments)> call;
  bool pure = true;  ///< may be evaluated while compiling
};

/// A constant, a variable that is read at its address or from the arguments, or a function of the nodes before it.
using expr_node = std::variant<double, const double*, expr_argument, expr_function>;

/// The nodes in postfix order; empty when compilation failed.
using expr_tree = std::vector<expr_node>;

/// Gives a name its meaning. A name is a lower-case letter followed by such letters, digits and underscores.
struct expr_binding {
  std::string_view name;
  expr_node meaning;
};

/// Compiles `text` and folds its constant parts; `bindings` hide the built-in names. `error` receives 0, or the number
/// of characters (at least 1) that were read when the text stopped making sense or was nested too deeply.
expr_tree expr_compile(std::string_view text, std::span<const expr_binding> bindings = {}, int* error = nullptr);

/// NaN for an empty tree. Allocates nothing, and any number of threads may evaluate one tree.
double expr_eval(const expr_tree& tree, std::span<const double> arguments = {});

/// Releases the nodes ahead of the tree's destructor.
inline void expr_free(expr_tree& tree) { tree = expr_tree(); }

/// The value of a text without variables; NaN if it does not compile.
inline double expr_interp(std::string_view text, int* error = nullptr) {
  return expr_eval(expr_compile(text, {}, error));
}

/// Writes the tree to standard output, a node to a line, indented by its depth.
void expr_print(const expr_tree& tree);

}  // namespace orbenta
