#pragma once

#include <string>

#include "geometry/StringOperations.hpp"

namespace orbenta {

class StringUtils : public geometry::StringOperations {
 public:
  /// Replaces what follows the last dot of `path`, even a dot in a folder's name. `ext` may come with its dot or
  /// without; an empty one removes the dot too.
  static std::string replace_ext(const std::string& path, const std::string& ext);
};

}  // namespace orbenta
