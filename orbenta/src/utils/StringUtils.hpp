#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace orbenta {

/// Operations on byte strings. None folds case.
class StringUtils {
 public:
  /// The non-empty runs of `text` between any of the characters in `delimiters`.
  static std::vector<std::string> split(const std::string& text, const std::string& delimiters = " ");

  /// Skips white space and the lines that begin with `marker`.
  static std::istream& skip(std::istream& stream, char marker = '#');

  static bool startswith(const std::string& text, const std::string& prefix) { return text.starts_with(prefix); }
  static bool endswidth(const std::string& text, const std::string& suffix) { return text.ends_with(suffix); }

  /// Replaces what follows the last dot of `path`, even a dot in a folder's name. `ext` may come with its dot or
  /// without; an empty one removes the dot too.
  static std::string replace_ext(const std::string& path, const std::string& ext);
};

}  // namespace orbenta
