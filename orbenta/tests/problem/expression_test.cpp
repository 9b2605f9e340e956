/*
 * Tests the expression parser and ExpressionValue, which wraps it for coordinates. Text is either
 * evaluated at once by expr_interp or compiled into a tree that expr_eval can run repeatedly,
 * reading bound variables through their addresses. Failures come back as NaN together with a
 * position in the text, where 0 stands for success.
 */
#include "orbenta/problem/expression/expression.hpp"

#include <gmock/gmock.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <numbers>

#include "orbenta/problem/expression/ExpressionValue.hpp"
#include "support/logs.hpp"

namespace orbenta {
namespace {

using std::numbers::pi;

// Builds the very long inputs that probe nesting depth and length; a count of 0 or less gives an
// empty string.
std::string repeat(const std::string& text, int times) {
  std::string result;
  while (times-- > 0) result += text;
  return result;
}

TEST(Expression, GrammarAndBuiltIns) {
  // The table fixes precedence where conventions differ: a sign binds tighter than a power, so
  // -2^2 is 4, and powers group from the left, so 2^3^2 is 8^2 = 64. A comma yields its last
  // operand, and log has base 10. Factorials truncate their argument and become infinite from 21
  // on, where the result no longer fits 64 bits.
  const std::pair<const char*, double> cases[] = {{"-2^2", 4},
                                                  {"2^3^2", 64},
                                                  {"2^-1", 0.5},
                                                  {"-+-3", 3},
                                                  {"1,2", 2},
                                                  {"(1,2)*3", 6},
                                                  {"7%3", 1},
                                                  {"8/2/2 - 1 - 1", 0},
                                                  {"1 +\t2*3", 7},
                                                  {"atan2(1,0)", pi / 2},
                                                  {"pi()", pi},
                                                  {"2e3", 2000},
                                                  {".5", 0.5},
                                                  {"0x10", 16},
                                                  {"1e999", INFINITY},
                                                  {"1e-999", 0},
                                                  {"log(100)", 2},
                                                  {"ln e", 1},
                                                  {"sqrt 4^3", 8},
                                                  {"abs -2*3", 6},
                                                  {"fac(5.9)", 120},
                                                  {"fac(20)", 2432902008176640000.0},
                                                  {"fac(21)", INFINITY},
                                                  {"ncr(31,15)", 300540195},
                                                  {"npr(5,2)", 20},
                                                  {"ncr(2,5)", NAN},
                                                  {"fac(0/0)", NAN},
                                                  {"ncr(0/0,1)", NAN}};
  for (const auto& [text, value] : cases) {
    // Starts at a value that the parser must overwrite, so that a success has to be reported.
    int error = -1;
    // Unlike a plain comparison, this matcher lets NaN equal NaN, which three of the entries need.
    EXPECT_THAT(expr_interp(text, &error), testing::NanSensitiveDoubleEq(value)) << text;
    EXPECT_EQ(error, 0) << text;
  }
}

TEST(Expression, ErrorsGiveTheirPosition) {
  // Positions count from 1, and the empty text gives 1 because 0 would mean success. Too few
  // arguments are reported at the closing parenthesis, too many at the comma that starts the extra
  // one. The last two texts stop at the 129th level: 128 * 4 + 3 = 515 is the end of the 129th
  // "sin".
  const std::pair<std::string, int> cases[] = {{"X", 1},
                                               {"foo", 3},
                                               {"1+#", 3},
                                               {"", 1},
                                               {"1+", 2},
                                               {"(1", 2},
                                               {"1 2 3", 3},
                                               {"atan2(1)+1", 8},
                                               {"atan2(1,2,3)", 10},
                                               {"pi(1)", 4},
                                               {".", 1},
                                               {repeat("(", 100'000), 129},
                                               {repeat("sin ", 100'000), 515}};
  for (const auto& [text, position] : cases) {
    int error = 0;
    EXPECT_TRUE(std::isnan(expr_interp(text, &error)));
    EXPECT_EQ(error, position) << text.substr(0, 20);
  }
}

TEST(Expression, BindingsAreReadLateAndConstantsFolded) {
  double e = 1;
  int calls = 0;
  // The bound e hides the built-in constant of that name.
  const expr_binding bindings[] = {{"e", &e}, {"tick", expr_function{0, [&](auto) { return ++calls; }, false}}};
  const expr_tree tree = expr_compile("e * (1 + 2) + tick", bindings);
  // The nodes are the sum, the product, e, the folded 3 and tick.
  EXPECT_EQ(tree.size(), 5);
  e = 10;
  // 10 * 3 + 1 shows both that e is read at evaluation and that compiling did not call tick, whose
  // count would otherwise be higher.
  EXPECT_EQ(expr_eval(tree), 31);
  EXPECT_EQ(expr_eval(tree), 32);
  // A sum of 100,000 terms is not nested text, so the depth limit leaves it alone.
  EXPECT_EQ(expr_eval(expr_compile("e" + repeat("+e", 99'999), bindings)), 1e6);
  EXPECT_THAT(test::output_of([&] { expr_print(expr_compile("2 * e", bindings)); }),
              testing::MatchesRegex("f2 [^ ]+ [^ ]+\n 2.000000\n bound [^ ]+\n"));
}

TEST(ExpressionValue, KeepsNoCoordinatesAndCountsABadTextAsZero) {
  ExpressionValue value;
  value.init(nlohmann::json("x + 2*y + z"));
  EXPECT_EQ(value(1, 2, 7), 12);
  // Without a third coordinate z counts as 0; a 7 kept from the call before would give 12.
  EXPECT_EQ(value(1, 2), 5);
  EXPECT_THROW(value.init(nlohmann::json(true)), nlohmann::json::type_error);
  EXPECT_THAT(test::output_of([&] { value.init(std::string("x+")); }),
              testing::HasSubstr("Unable to parse x+, error, 2"));
  // The bad text replaces the earlier expression instead of leaving it active.
  EXPECT_EQ(value(1, 2), 0);
}

}  // namespace
}  // namespace orbenta
