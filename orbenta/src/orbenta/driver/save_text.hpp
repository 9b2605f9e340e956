#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "orbenta/utils/text_files.hpp"

namespace orbenta {

/// A run whose result could not be written has failed.
inline void require_written(bool written, const std::string& path) {
  if (!written) throw std::runtime_error("failed to write file " + path);
}

inline void save_text(const std::string& path, std::string_view text) {
  require_written(write_text_file(path, text), path);
}

}  // namespace orbenta
