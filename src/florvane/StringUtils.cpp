/*
 * Creates directories through the platform's own call, and hands splitting and skipping on to
 * `orbenta::StringUtils`.
 */
#include "florvane/StringUtils.hpp"

#include "utils/StringUtils.hpp"

#ifdef _WIN32
#include <direct.h>
#else
#include <sys/stat.h>
#endif

namespace florvane {

int StringUtils::florvane_mkdir(const std::string& path) {
#ifdef _WIN32
  return _mkdir(path.c_str());
#else
  // The process's umask clears bits from this mode: under 022, 0775 becomes 0755.
  return mkdir(path.c_str(), 0775);
#endif
}

std::vector<std::string> StringUtils::split(const std::string& text, const std::string& delimiters) {
  return orbenta::StringUtils::split(text, delimiters);
}

std::istream& StringUtils::skip(std::istream& stream, char marker) {
  return orbenta::StringUtils::skip(stream, marker);
}

}  // namespace florvane
