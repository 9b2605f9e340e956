#pragma once

#include <imgui.h>

#include <string>
#include <string_view>

#include "viewer/render/color_map.hpp"

/// The look of the interface, and the widgets that its panels share. Sizes are those on a normal screen.
namespace florvane::widgets {

inline constexpr float tool_size = 28;
inline constexpr float step_size = 40;

/// `ui_scale` is the size of things relative to a normal screen, in the units of the window system.
void apply_style(float ui_scale);

/// Adds the icons to the last font, so that any text may hold them.
void merge_icon_font(float hidpi_scaling);

/// A size on a normal screen, as it must be on this one.
float scaled(float size);

/// While it lives, and if asked to, dims the widgets and keeps them from reacting.
class Disabled {
 public:
  explicit Disabled(bool disabled) { ImGui::BeginDisabled(disabled); }
  ~Disabled() { ImGui::EndDisabled(); }
  Disabled(const Disabled&) = delete;
  Disabled& operator=(const Disabled&) = delete;
};

/// While it lives, widgets take a share of the window's width and leave the rest to their labels.
class ItemWidth {
 public:
  explicit ItemWidth(float share) { ImGui::PushItemWidth(ImGui::GetWindowWidth() * share); }
  ~ItemWidth() { ImGui::PopItemWidth(); }
  ItemWidth(const ItemWidth&) = delete;
  ItemWidth& operator=(const ItemWidth&) = delete;
};

/// Explains the last widget once the mouse has rested on it. Null explains nothing.
void tooltip(const char* text);

/// `text` with its lines broken at spaces, none wider than `width` unless a word alone is. ImGui's own wrapping breaks
/// after a full stop too, and so in the middle of a number such as 9.87.
std::string wrap_at_spaces(std::string_view text, float width);
/// Shows it so, `width` wide, or as wide as the room left with 0.
void text_wrapped(std::string_view text, float width = 0);

/// A separator with some air around it.
void divider();

// A button that is `on` stays highlighted. All return whether they were clicked.
bool wide_button(const char* label, bool on = false);
bool icon_button(const char* icon, float size, const char* explanation, bool on = false);
bool button_left();
bool button_right();
/// An answer of a question; the one that Return picks is highlighted.
bool answer_button(const char* label, bool picked_by_return);

/// Returns whether the value changed. A step of 0 gives no step buttons.
bool number_input(const char* label, float& value, float step, float fast_step, const char* format,
                  const char* explanation = nullptr);

/// A swatch that opens a hue wheel. Returns whether the colour changed.
bool color_editor(const char* label, float* rgba);

/// A colour map from side to side, with the values of its ends and their unit below.
void color_bar(render::ColorMap map, double min, double max, const char* unit);

/// Such a value: "0" for what is 0 but for rounding, or four significant digits, as in "-250" or "1.235e-05".
std::string range_label(double value);

/// Begins a window of fixed place and width that is as high as its content, or the room below it. Returns whether the
/// content is visible; ImGui::End is due either way.
bool begin_panel(const char* title, bool* open, float left, float top, float width);

/// Begins a modal popup in the middle of the window, or at `height` of it from the top, and opens it first if `wanted`.
/// ImGui::EndPopup is due if this returns true.
bool begin_modal(const char* title, bool wanted, float height = 0.5f);

}  // namespace florvane::widgets
