#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace geometry {

/// Operations on byte strings, none of which folds case. They live in the lowest layer because the `StringUtils` of
/// both the library and the pipeline offer them.
class StringOperations {
 public:
  /// The non-empty runs of `text` between any of the characters in `delimiters`.
  static std::vector<std::string> split(const std::string& text, const std::string& delimiters = " ");

  /// Skips white space and the lines that begin with `marker`.
  static std::istream& skip(std::istream& stream, char marker = '#');

  static bool startswith(const std::string& text, const std::string& prefix) { return text.starts_with(prefix); }
  static bool endswidth(const std::string& text, const std::string& suffix) { return text.ends_with(suffix); }
};

}  // namespace geometry
