/*
 * Swaps a path's extension: "a.b.txt" with "obj" gives "a.b.obj".
 */
#include "orbenta/utils/StringUtils.hpp"

namespace orbenta {

std::string StringUtils::replace_ext(const std::string& path, const std::string& ext) {
  const bool needs_dot = !ext.empty() && ext.front() != '.';
  // Without a dot, `rfind` gives `npos` and the whole path is kept.
  return path.substr(0, path.rfind('.')) + (needs_dot ? "." : "") + ext;
}

}  // namespace orbenta
