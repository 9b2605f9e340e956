/*
 * Consumes a view of the text from the front, without copying it. `at_end` drops white space and
 * counts line breaks, `word` starts with it, and the number readers parse what `word` returns.
 * Errors go through `fail`, which adds the current line number.
 */
#include "orbenta/utils/TextScanner.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace orbenta {
namespace {

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

bool TextScanner::at_end() {
  for (; !rest_.empty() && is_space(rest_.front()); rest_.remove_prefix(1)) line_number_ += rest_.front() == '\n';
  return rest_.empty();
}

std::string_view TextScanner::word() {
  if (at_end()) return {};
  const std::string_view word(rest_.begin(), std::ranges::find_if(rest_, is_space));
  rest_.remove_prefix(word.size());
  return word;
}

TextScanner TextScanner::line() {
  if (at_end()) return *this;
  const TextScanner line(rest_.substr(0, rest_.find('\n')), line_number_);
  // Leaves the line break in place, so that the next `at_end` counts it.
  skip_line();
  return line;
}

template <class Number>
Number TextScanner::number() {
  std::string_view text = word();
  if (text.empty()) fail("a number is missing");
  // `std::from_chars` does not accept a leading plus sign.
  if (text.front() == '+') text.remove_prefix(1);
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole word must be used up, so "12abc" is refused, as is a number too large for its type.
  if (error != std::errc() || end != text.data() + text.size()) fail("a number cannot be read");
  return value;
}

int TextScanner::integer(int min, int max) {
  const int value = number<int>();
  if (value < min || value > max) fail(fmt::format("{} is not between {} and {}", value, min, max));
  return value;
}

double TextScanner::real() {
  const double value = number<double>();
  if (!std::isfinite(value)) fail("a number is not finite");
  return value;
}

Eigen::Vector3d TextScanner::point(int dimension) {
  Eigen::Vector3d point = Eigen::Vector3d::Zero();
  for (int axis = 0; axis < dimension; ++axis) point[axis] = real();
  return point;
}

int TextScanner::capacity() const {
  // Words need a separator between them: the 5 characters of "1 2 3" hold at most (5 + 1) / 2 = 3.
  // The cap lets four times the result still fit an `int`.
  return static_cast<int>(std::min<std::size_t>((rest_.size() + 1) / 2, std::numeric_limits<int>::max() / 4));
}

void TextScanner::fail(std::string_view reason) const {
  throw ParseError(fmt::format("line {}: {}", line_number_, reason));
}

}  // namespace orbenta
