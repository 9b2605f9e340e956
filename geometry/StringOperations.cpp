/*
 * Cuts strings at delimiter characters and moves a text stream past comment lines, keeping no
 * state of its own.
 */
#include "geometry/StringOperations.hpp"

#include <istream>
#include <limits>

namespace geometry {

std::vector<std::string> StringOperations::split(const std::string& text, const std::string& delimiters) {
  std::vector<std::string> tokens;
  for (auto begin = text.find_first_not_of(delimiters); begin != std::string::npos;) {
    const auto end = text.find_first_of(delimiters, begin);
    tokens.push_back(text.substr(begin, end - begin));
    // After a token that runs to the end of the text, `end` is npos, and a search from there finds
    // nothing, which ends the loop.
    begin = text.find_first_not_of(delimiters, end);
  }
  return tokens;
}

std::istream& StringOperations::skip(std::istream& stream, char marker) {
  // `peek` gives bytes as non-negative numbers, so the cast is needed for a marker above 127 to
  // match.
  while ((stream >> std::ws).peek() == static_cast<unsigned char>(marker)) {
    stream.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  }
  return stream;
}

}  // namespace geometry
