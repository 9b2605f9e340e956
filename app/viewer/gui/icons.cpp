/*
 * Compiles the icon font into static storage, so the returned view never dangles.
 */
#include "viewer/gui/icons.hpp"

namespace florvane::icons {

std::span<const unsigned char> font_file() {
  static constexpr unsigned char bytes[] = {
#include "icon_font.inc"
  };
  return bytes;
}

}  // namespace florvane::icons
