#pragma once

#include <span>

/// Glyphs of Font Awesome, in UTF-8.
namespace florvane::icons {

inline constexpr const char* open = "\uf07c";
inline constexpr const char* save = "\uf0c7";
inline constexpr const char* trash = "\uf1f8";
inline constexpr const char* plus = "\uf067";
inline constexpr const char* arrows = "\uf0b2";
inline constexpr const char* back = "\uf053";
inline constexpr const char* next = "\uf054";
inline constexpr const char* search = "\uf002";
inline constexpr const char* grid = "\uf00a";
inline constexpr const char* compress = "\uf066";
inline constexpr const char* jet = "\uf0fb";
inline constexpr const char* gears = "\uf085";

/// The TrueType file, which the build compiles in.
std::span<const unsigned char> font_file();

}  // namespace florvane::icons
