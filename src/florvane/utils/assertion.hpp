#pragma once

#include <stdexcept>
#include <string>

namespace florvane {

[[noreturn]] inline void assertion_failed(const std::string& condition, const std::string& file, int line) {
  throw std::runtime_error("Assertion failed: " + condition + ".\nFile: " + file + ",\nLine: " + std::to_string(line));
}

}  // namespace florvane

/// An internal check that stays on in release builds and throws when it fails.
#define FLORVANE_ASSERT(condition) ((condition) ? void() : ::florvane::assertion_failed(#condition, __FILE__, __LINE__))
