#pragma once

#include <Eigen/Core>
#include <limits>
#include <stdexcept>
#include <string_view>

namespace orbenta {

struct ParseError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// Takes words and numbers off the front of a text that is not to be trusted. What is missing, malformed or out of
/// range throws a `ParseError` that names the line. The text must outlive the scanner.
class TextScanner {
 public:
  explicit TextScanner(std::string_view text, int first_line = 1) : rest_(text), line_number_(first_line) {}

  /// Whether only white space is left.
  bool at_end();
  /// The next run of characters between white space; empty at the end.
  std::string_view word();
  /// The rest of the line, or the next line that is not blank, as a scanner of its own.
  TextScanner line();
  /// Drops what is left of the current line.
  void skip_line() { rest_.remove_prefix(std::min(rest_.find('\n'), rest_.size())); }

  int integer(int min = std::numeric_limits<int>::min(), int max = std::numeric_limits<int>::max());
  /// A finite number.
  double real();
  /// `dimension` finite coordinates, padded with zeros.
  Eigen::Vector3d point(int dimension = 3);
  /// The most words that the rest of the text can hold. No honest count of what follows is larger.
  int capacity() const;
  /// A count of what follows, so that it is safe to allocate that much.
  int count() { return integer(0, capacity()); }

  std::string_view rest() const { return rest_; }
  int line_number() const { return line_number_; }
  [[noreturn]] void fail(std::string_view reason) const;

 private:
  template <class Number>
  Number number();

  std::string_view rest_;
  int line_number_;
};

}  // namespace orbenta
