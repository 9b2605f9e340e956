/*
 * Compiles a formula into a list of nodes in postfix order and evaluates it with a stack. The
 * parser descends through the operator levels from loose to tight and appends each operation after
 * its operands, folding constants on the way: 1+2*x becomes 1, 2, x, *, +. expr_eval walks that
 * list from front to back, while expr_print starts at the last node, the root, and goes down to
 * its arguments. Syntax errors travel as exceptions up to expr_compile, which turns them into an
 * empty tree and a position.
 */
#include "orbenta/problem/expression/expression.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <limits>
#include <optional>
#include <ranges>

#include "orbenta/problem/expression/builtins.hpp"

namespace orbenta {
namespace {

/// The binary operators by precedence, from loose to tight.
constexpr std::array<std::string_view, 4> operator_levels = {",", "+-", "*/%", "^"};
constexpr std::size_t list_level = 0;
constexpr std::size_t sum_level = 1;

/// Bounds the parser's recursion, and with it the number of operands that can be waiting during an evaluation.
constexpr int max_nesting = 128;
// Each open nesting level can hold back one operand per operator level plus the arguments of a
// call. This sizes the stack in expr_eval.
constexpr std::size_t max_operands = (max_nesting + 1) * (operator_levels.size() + expr_function::max_arity);

struct SyntaxError {};

/// Reads the number that `text` starts with, whatever the locale, and removes it from `text`.
double take_number(std::string_view& text) {
  // from_chars does not take the 0x prefix but would take a minus after it, so the prefix is
  // skipped here and "0x-1" is not read as hex.
  const bool hex = text.size() > 2 && (text.starts_with("0x") || text.starts_with("0X")) && text[2] != '-';
  const auto format = hex ? std::chars_format::hex : std::chars_format::general;
  double value = 0;
  const auto [end, status] = std::from_chars(text.data() + (hex ? 2 : 0), text.data() + text.size(), value, format);
  if (status == std::errc::invalid_argument) throw SyntaxError();
  const std::string_view digits(text.data(), end);
  text.remove_prefix(digits.size());
  // from_chars leaves value unchanged when the number is out of range. A minus within the digits
  // belongs to the exponent, so 1e-999 becomes 0 and 1e999 infinity.
  const bool overflows = status == std::errc::result_out_of_range && digits.find('-') == std::string_view::npos;
  return overflows ? std::numeric_limits<double>::infinity() : value;
}

/// Recursive descent with one token of lookahead.
class Parser {
 public:
  Parser(std::string_view text, std::span<const expr_binding> bindings) : rest_(text), bindings_(bindings) {}

  expr_tree parse() {
    next_token();
    parse_operators(list_level);
    // A leftover number or name sets operand_ while symbol_ stays end_of_text, so both are tested:
    // "2 x" fails on the first.
    if (operand_ || symbol_ != end_of_text) throw SyntaxError();
    return std::move(tree_);
  }

  std::size_t characters_left() const { return rest_.size(); }

 private:
  static constexpr char end_of_text = '\0';

  void next_token() {
    operand_.reset();
    symbol_ = end_of_text;
    rest_.remove_prefix(std::min(rest_.find_first_not_of(" \t\n\r"), rest_.size()));
    if (rest_.empty()) return;

    const char first = rest_.front();
    if ((first >= '0' && first <= '9') || first == '.') {
      operand_ = take_number(rest_);
    } else if (first >= 'a' && first <= 'z') {
      operand_ = take_name();
    } else {
      symbol_ = first;
      rest_.remove_prefix(1);
    }
  }

  const expr_node& take_name() {
    const auto name = rest_.substr(0, rest_.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_"));
    rest_.remove_prefix(name.size());
    // The caller's bindings come first and so hide built-in functions of the same name.
    for (const auto table : {bindings_, builtin_functions()}) {
      const auto binding = std::ranges::find(table, name, &expr_binding::name);
      if (binding != table.end()) return binding->meaning;
    }
    throw SyntaxError();
  }

  bool accept(char symbol) {
    if (symbol_ != symbol) return false;
    next_token();
    return true;
  }

  void expect(char symbol) {
    if (!accept(symbol)) throw SyntaxError();
  }

  void parse_operators(std::size_t level) {
    if (level == operator_levels.size()) return parse_signed();
    parse_operators(level + 1);
    // Looping here groups to the left, so 2^3^2 is 64. end_of_text stops the loop because the
    // views leave out the closing null of their literals.
    while (operator_levels[level].find(symbol_) != std::string_view::npos) {
      const expr_function operation = binary_operator(symbol_);
      next_token();
      parse_operators(level + 1);
      emit_call(operation);
    }
  }

  void parse_signed() {
    bool negative = false;
    // Signs bind tighter than the binary operators, so -2^2 is 4.
    for (; symbol_ == '+' || symbol_ == '-'; next_token()) negative ^= symbol_ == '-';
    // Parentheses and arguments all recurse through here, so one counter bounds the depth.
    if (++nesting_ > max_nesting) throw SyntaxError();
    parse_base();
    --nesting_;
    if (negative) emit_call({1, [](const double* a) { return -a[0]; }});
  }

  void parse_base() {
    if (!operand_) {
      expect('(');
      parse_operators(list_level);
      return expect(')');
    }
    const expr_node node = std::move(*operand_);
    next_token();
    if (const auto* function = std::get_if<expr_function>(&node)) {
      parse_arguments(function->arity);
      emit_call(*function);
    } else {
      tree_.push_back(node);
    }
  }

  void parse_arguments(int arity) {
    if (arity < 0 || arity > expr_function::max_arity) throw SyntaxError();
    // A single argument needs no parentheses and ends before the next operator: sin x^2 is the
    // square of sin x.
    if (arity == 1) return parse_signed();
    if (arity == 0 && !accept('(')) return;
    for (int i = 0; i < arity; ++i) {
      expect(i == 0 ? '(' : ',');
      // Starting at sums leaves the comma free to separate arguments.
      parse_operators(sum_level);
    }
    expect(')');
  }

  /// Appends a call of the last operands or, if they are all constants, replaces them by its value.
  void emit_call(const expr_function& function) {
    // A constant is a complete operand by itself, so if the last nodes, as many as the arity, are
    // all constants, they are exactly the arguments. With arity 0 the test holds trivially, and a
    // pure function becomes a number.
    const auto operands = std::span(tree_).last(function.arity);
    if (!function.pure ||
        !std::ranges::all_of(operands, [](auto& node) { return std::holds_alternative<double>(node); })) {
      tree_.emplace_back(function);
      return;
    }
    std::array<double, expr_function::max_arity> values{};
    std::ranges::transform(operands, values.begin(), [](auto& node) { return std::get<double>(node); });
    tree_.resize(tree_.size() - function.arity);
    tree_.emplace_back(function.call(values.data()));
  }

  std::string_view rest_;
  std::span<const expr_binding> bindings_;

  // The current token is a number or a name if there is an operand, and otherwise the symbol.
  std::optional<expr_node> operand_;
  char symbol_ = end_of_text;

  int nesting_ = 0;
  expr_tree tree_;
};

double leaf_value(const expr_node& node, std::span<const double> arguments) {
  // Read at each evaluation, so a change of the bound variable takes effect without compiling
  // again.
  if (const auto* address = std::get_if<const double*>(&node)) return **address;
  if (const auto* argument = std::get_if<expr_argument>(&node)) return arguments[argument->position];
  return std::get<double>(node);
}

/// For each node, the positions of its arguments.
std::vector<std::vector<std::size_t>> argument_nodes(const expr_tree& tree) {
  std::vector<std::vector<std::size_t>> arguments(tree.size());
  std::vector<std::size_t> waiting;
  for (std::size_t i = 0; i < tree.size(); ++i) {
    if (const auto* function = std::get_if<expr_function>(&tree[i])) {
      // The waiting list mirrors the stack of expr_eval but holds positions in place of values.
      arguments[i].assign(waiting.end() - function->arity, waiting.end());
      waiting.resize(waiting.size() - function->arity);
    }
    waiting.push_back(i);
  }
  return arguments;
}

}  // namespace

expr_tree expr_compile(std::string_view text, std::span<const expr_binding> bindings, int* error) {
  Parser parser(text, bindings);
  try {
    if (error) *error = 0;
    return parser.parse();
  } catch (const SyntaxError&) {
    // Counts the characters read up to and including the lookahead token, so "2+)" gives 3. It is
    // at least 1, since 0 means success.
    if (error) *error = std::max(1, static_cast<int>(text.size() - parser.characters_left()));
    return {};
  }
}

double expr_eval(const expr_tree& tree, std::span<const double> arguments) {
  std::array<double, max_operands> operands;
  // The answer for an empty tree.
  operands[0] = std::numeric_limits<double>::quiet_NaN();
  std::size_t count = 0;
  for (const expr_node& node : tree) {
    const auto* function = std::get_if<expr_function>(&node);
    // The result of a call takes the slot of its first argument. For 1+2*x with x = 4 the stack
    // goes from 1, 2, 4 to 1, 8 and then to 9.
    if (function) count -= function->arity;
    operands[count] = function ? function->call(&operands[count]) : leaf_value(node, arguments);
    ++count;
  }
  return operands[0];
}

void expr_print(const expr_tree& tree) {
  if (tree.empty()) return;
  const auto arguments = argument_nodes(tree);
  for (std::vector<std::pair<std::size_t, int>> pending{{tree.size() - 1, 0}}; !pending.empty();) {
    const auto [i, depth] = pending.back();
    pending.pop_back();
    std::printf("%*s", depth, "");
    if (const auto* constant = std::get_if<double>(&tree[i])) {
      std::printf("%f", *constant);
    } else if (const auto* function = std::get_if<expr_function>(&tree[i])) {
      std::printf("f%d", function->arity);
    } else {
      const auto* address = std::get_if<const double*>(&tree[i]);
      std::printf("bound %p", address ? static_cast<const void*>(*address) : &tree[i]);
    }
    for (const std::size_t argument : arguments[i]) std::printf(" %p", static_cast<const void*>(&tree[argument]));
    std::printf("\n");
    // Reversed, so that the first argument is popped and printed first.
    for (const std::size_t argument : std::views::reverse(arguments[i])) pending.emplace_back(argument, depth + 1);
  }
}

}  // namespace orbenta
