/*
 * Finds the cuts with the standard searches, whose npos result also serves as the end of the text.
 */
#include "utils/StringUtils.hpp"

#include <istream>
#include <limits>

namespace orbenta {

std::vector<std::string> StringUtils::split(const std::string& text, const std::string& delimiters) {
  std::vector<std::string> tokens;
  for (auto begin = text.find_first_not_of(delimiters); begin != std::string::npos;) {
    const auto end = text.find_first_of(delimiters, begin);
    tokens.push_back(text.substr(begin, end - begin));
    begin = text.find_first_not_of(delimiters, end);
  }
  return tokens;
}

std::istream& StringUtils::skip(std::istream& stream, char marker) {
  // `peek` returns bytes as 0 to 255, so a negative char would not match without the cast.
  while ((stream >> std::ws).peek() == static_cast<unsigned char>(marker)) {
    stream.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  }
  return stream;
}

std::string StringUtils::replace_ext(const std::string& path, const std::string& ext) {
  const bool needs_dot = !ext.empty() && ext.front() != '.';
  // Without a dot `rfind` gives npos and the whole path stays: mesh with obj becomes mesh.obj.
  return path.substr(0, path.rfind('.')) + (needs_dot ? "." : "") + ext;
}

}  // namespace orbenta
