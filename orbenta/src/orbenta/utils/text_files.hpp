#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "orbenta/utils/TextScanner.hpp"

namespace orbenta {

/// Whether `path` ends in `extension`, which is given in lower case, in any letter case.
bool has_extension(const std::string& path, const std::string& extension);

/// Hands the whole file to `parse`. If it cannot be read or `parse` throws a `ParseError`, logs an error that names the
/// file and the reason, and returns false.
bool parse_text_file(const std::string& path, const std::function<void(TextScanner&)>& parse);

/// False if the file could not be written in full.
bool write_text_file(const std::string& path, std::string_view text);

}  // namespace orbenta
