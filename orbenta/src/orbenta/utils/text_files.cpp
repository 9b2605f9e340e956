/*
 * Moves whole text files between disk and memory. `parse_text_file` turns read errors and parse
 * errors alike into a log entry and a false result, since both arrive as `ParseError`; other
 * exceptions pass through to the caller.
 */
#include "orbenta/utils/text_files.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>

#include "orbenta/utils/Logger.hpp"
#include "orbenta/utils/StringUtils.hpp"

namespace orbenta {
namespace {

std::string read_text_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::string text;
  std::array<char, 16384> block;
  while (file.read(block.data(), block.size()) || file.gcount() > 0) text.append(block.data(), file.gcount());
  if (!file.eof()) throw ParseError("the file cannot be read");
  return text;
}

}  // namespace

bool has_extension(const std::string& path, const std::string& extension) {
  std::string lower = path;
  // `std::tolower` is undefined for negative values, hence the `unsigned char`.
  std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return StringUtils::endswidth(lower, extension);
}

bool parse_text_file(const std::string& path, const std::function<void(TextScanner&)>& parse) {
  try {
    // Declared before the scanner, which only views it.
    const std::string text = read_text_file(path);
    TextScanner scanner(text);
    parse(scanner);
    return true;
  } catch (const ParseError& error) {
    logger().error("{}: {}", path, error.what());
    return false;
  }
}

bool write_text_file(const std::string& path, std::string_view text) {
  std::ofstream file(path, std::ios::binary);
  file << text;
  // Closing flushes the buffer, so a write that fails only then still shows in `good`.
  file.close();
  return file.good();
}

}  // namespace orbenta
