/*
 * Supplies the operations that the expression parser puts in place of names and operator symbols.
 * Plain functions are wrapped together with their arity by nullary, unary and binary, so that all
 * of them take their arguments through one pointer to doubles.
 */
#include "orbenta/problem/expression/builtins.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

namespace orbenta {
namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();
// Bounding the inputs by this keeps their conversion to a 64-bit integer in range.
constexpr double largest_count = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t largest_product = std::numeric_limits<std::uint64_t>::max();

double fac(double a) {
  // The negated test catches NaN too.
  if (!(a >= 0)) return not_a_number;
  if (a > largest_count) return infinity;
  std::uint64_t product = 1;
  for (std::uint64_t factor = 1; factor <= static_cast<std::uint64_t>(a); ++factor) {
    // Checked before multiplying, as unsigned overflow wraps silently. 20! is the last to fit, so
    // even a huge argument ends the loop at factor 21. Fractions are cut: fac(3.7) is 6.
    if (product > largest_product / factor) return infinity;
    product *= factor;
  }
  return static_cast<double>(product);
}

double ncr(double items, double chosen) {
  if (!(chosen >= 0 && items >= chosen)) return not_a_number;
  if (items > largest_count) return infinity;
  const auto n = static_cast<std::uint64_t>(items);
  const auto r = std::min(static_cast<std::uint64_t>(chosen), n - static_cast<std::uint64_t>(chosen));
  std::uint64_t result = 1;
  for (std::uint64_t i = 1; i <= r; ++i) {
    if (result > largest_product / (n - r + i)) return infinity;
    // The division is exact, since the result after step i is the number of ways to choose i from
    // n − r + i. ncr(5, 3) runs with r = 2: 1 · 4 / 1 = 4, then 4 · 5 / 2 = 10.
    result = result * (n - r + i) / i;
  }
  return static_cast<double>(result);
}

double npr(double items, double chosen) { return ncr(items, chosen) * fac(chosen); }

expr_function nullary(double value) {
  return {0, [value](const double*) { return value; }};
}

expr_function unary(double (*f)(double)) {
  return {1, [f](const double* a) { return f(a[0]); }};
}

expr_function binary(double (*f)(double, double)) {
  return {2, [f](const double* a) { return f(a[0], a[1]); }};
}

}  // namespace

std::span<const expr_binding> builtin_functions() {
  // Static, because the returned span refers to the table after the call has ended.
  static const expr_binding functions[] = {
      {"abs", unary(std::fabs)},  {"acos", unary(std::acos)},    {"asin", unary(std::asin)},
      {"atan", unary(std::atan)}, {"atan2", binary(std::atan2)}, {"ceil", unary(std::ceil)},
      {"cos", unary(std::cos)},   {"cosh", unary(std::cosh)},    {"e", nullary(std::numbers::e)},
      {"exp", unary(std::exp)},   {"fac", unary(fac)},           {"floor", unary(std::floor)},
      {"ln", unary(std::log)},    {"log", unary(std::log10)},    {"log10", unary(std::log10)},
      {"ncr", binary(ncr)},       {"npr", binary(npr)},          {"pi", nullary(std::numbers::pi)},
      {"pow", binary(std::pow)},  {"sin", unary(std::sin)},      {"sinh", unary(std::sinh)},
      {"sqrt", unary(std::sqrt)}, {"tan", unary(std::tan)},      {"tanh", unary(std::tanh)},
  };
  return functions;
}

expr_function binary_operator(char symbol) {
  switch (symbol) {
    case '+':
      return binary([](double a, double b) { return a + b; });
    case '-':
      return binary([](double a, double b) { return a - b; });
    case '*':
      return binary([](double a, double b) { return a * b; });
    case '/':
      return binary([](double a, double b) { return a / b; });
    case '%':
      // The result takes the sign of the dividend: −7 % 3 is −1.
      return binary(std::fmod);
    case '^':
      return binary(std::pow);
    default:
      // The comma: both sides are evaluated and the right one is the value.
      return binary([](double, double b) { return b; });
  }
}

}  // namespace orbenta
