#pragma once

#include <string>
#include <string_view>

namespace fuzz {

/// One way in which outside input enters the program.
struct Reader {
  std::string_view name;       ///< Also that of its folder in the corpus.
  std::string_view extension;  ///< By which the program knows the format.

  /// Reads a file and, if that is accepted, works with the result. A clean refusal is a success. A broken promise
  /// aborts, and an exception that the interface does not announce escapes.
  void (*exercise)(const std::string& path);

  /// The same for the content of a file.
  void feed(std::string_view input) const;
};

/// Throws std::invalid_argument for an unknown name.
const Reader& find_reader(std::string_view name);

}  // namespace fuzz
