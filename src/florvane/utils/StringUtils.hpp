#pragma once

#include <string>

#include "florvane/utils/operating_system.hpp"
#include "geometry/StringOperations.hpp"

namespace florvane {

class StringUtils : public geometry::StringOperations {
 public:
  /// Creates one folder with the permissions rwxrwxr-x, less the process's mask. Returns 0, or -1 with `errno` set.
  static int florvane_mkdir(const std::string& path) { return os::make_folder(path.c_str(), 0775); }
};

}  // namespace florvane
