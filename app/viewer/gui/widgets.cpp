/*
 * Gives the interface its colours, sizes and icon font, and wraps ImGui calls into the buttons,
 * inputs, texts and windows that panels share. apply_style and merge_icon_font set things up; the
 * widgets are called while a frame is being built. Lengths meant for a normal screen pass through
 * scaled(), which ties them to the current font, and the push buttons share one helper that
 * highlights those that are on. State that lasts between frames is left to ImGui and the callers.
 */
#include "viewer/gui/widgets.hpp"

#include <fmt/core.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string_view>

#include "viewer/gui/icons.hpp"
#include "viewer/render/Menu.hpp"

namespace florvane::widgets {
namespace {

constexpr float icon_size = 20;
constexpr float tooltip_delay = 0.5f;
constexpr ImGuiWindowFlags fitted_window = ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings;

bool button(const char* label, ImVec2 size, bool on) {
  ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(on ? ImGuiCol_ButtonHovered : ImGuiCol_Button));
  const bool clicked = ImGui::Button(label, size);
  ImGui::PopStyleColor();
  return clicked;
}

ImU32 packed(const Eigen::RowVector3d& color) {
  const Eigen::RowVector3f c = color.cast<float>();
  return ImColor(c[0], c[1], c[2]);
}

}  // namespace

void apply_style(float ui_scale) {
  ImGuiStyle& style = ImGui::GetStyle();
  const auto paint = [&](ImColor color, std::initializer_list<ImGuiCol> parts) {
    for (const ImGuiCol part : parts) style.Colors[part] = color;
  };
  paint({37, 42, 50}, {ImGuiCol_WindowBg, ImGuiCol_PopupBg});
  paint({24, 28, 34}, {ImGuiCol_MenuBarBg, ImGuiCol_TitleBg, ImGuiCol_TitleBgActive, ImGuiCol_TitleBgCollapsed});
  paint({56, 64, 76}, {ImGuiCol_FrameBg, ImGuiCol_Separator});
  paint({41, 98, 150}, {ImGuiCol_Button});
  paint({52, 152, 219}, {ImGuiCol_ButtonHovered, ImGuiCol_SliderGrab, ImGuiCol_CheckMark, ImGuiCol_PlotHistogram});
  paint({28, 120, 200}, {ImGuiCol_ButtonActive});
  style.WindowPadding = {10, 10};
  style.FramePadding = {6, 4};
  style.ItemSpacing = {8, 6};
  style.IndentSpacing = 12;
  style.FrameRounding = style.GrabRounding = 3;
  style.WindowBorderSize = 0;
  style.DisabledAlpha = 0.5f;
  // Has to come last to scale the sizes above: with 2, the window padding of 10 becomes 20. It
  // multiplies whatever it finds, so a second call would enlarge again the sizes that are not set
  // here.
  style.ScaleAllSizes(ui_scale);
}

void merge_icon_font(float hidpi_scaling) {
  // Static because the atlas keeps the pointer until it is built. The first and last code of a
  // range, closed by 0.
  static constexpr ImWchar ranges[] = {0xf000, 0xf6ad, 0};
  ImFontConfig config;
  // Merging needs a font in the atlas already, so one has to be added before this runs.
  config.MergeMode = true;
  config.PixelSnapH = true;
  // Leaves the bytes to their owner, as the atlas would otherwise free them. They must stay in
  // place until the atlas is built.
  config.FontDataOwnedByAtlas = false;
  config.GlyphOffset.y = 4 * hidpi_scaling;  // Centres the icons on a line of the smaller text.
  const auto file = icons::font_file();
  ImGui::GetIO().Fonts->AddFontFromMemoryTTF(const_cast<unsigned char*>(file.data()), static_cast<int>(file.size()),
                                             icon_size * hidpi_scaling, &config, ranges);
}

// With a current font 1.5 times as large as Menu::font_size, 28 becomes 42.
float scaled(float size) { return size * ImGui::GetFontSize() / render::Menu::font_size; }

void tooltip(const char* text) {
  const bool pointed_at = ImGui::IsItemActive() || ImGui::IsItemHovered();
  if (text && pointed_at && ImGui::GetCurrentContext()->HoveredIdTimer > tooltip_delay) ImGui::SetTooltip("%s", text);
}

std::string wrap_at_spaces(std::string_view text, float width) {
  std::string wrapped;
  std::string line;
  const auto end_line = [&] {
    wrapped += line + '\n';
    line.clear();
  };
  for (std::size_t at = 0; at <= text.size();) {
    const std::size_t stop = std::min(text.find_first_of(" \n", at), text.size());
    const std::string_view word = text.substr(at, stop - at);
    const std::string longer = line.empty() ? std::string(word) : line + ' ' + std::string(word);
    // An empty line accepts any word, so one that is too wide stands on a line of its own instead
    // of being cut or following a blank line.
    if (!line.empty() && ImGui::CalcTextSize(longer.c_str()).x > width) end_line();
    line = line.empty() ? std::string(word) : longer;
    // A newline in the text ends the line even if that is empty, which keeps blank lines.
    if (stop < text.size() && text[stop] == '\n') end_line();
    at = stop + 1;
  }
  wrapped += line;
  return wrapped;
}

void text_wrapped(std::string_view text, float width) {
  ImGui::TextUnformatted(wrap_at_spaces(text, width > 0 ? width : ImGui::GetContentRegionAvail().x).c_str());
}

void divider() {
  ImGui::Spacing();
  ImGui::Separator();
  ImGui::Spacing();
}

bool wide_button(const char* label, bool on) { return button(label, {-FLT_MIN, 0}, on); }

bool icon_button(const char* icon, float size, const char* explanation, bool on) {
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, {0, 0});
  const bool clicked = button(icon, {scaled(size), scaled(size)}, on);
  ImGui::PopStyleVar();
  // Must follow the button directly, as it asks about the last item.
  tooltip(explanation);
  return clicked;
}

bool button_left() { return icon_button(icons::back, step_size, "Go back to previous step"); }

bool button_right() { return icon_button(icons::next, step_size, "Proceed to next step"); }

bool answer_button(const char* label, bool picked_by_return) {
  return button(label, {scaled(80), 0}, picked_by_return);
}

bool number_input(const char* label, float& value, float step, float fast_step, const char* format,
                  const char* explanation) {
  const bool changed = ImGui::InputFloat(label, &value, step, fast_step, format);
  tooltip(explanation);
  return changed;
}

bool color_editor(const char* label, float* rgba) {
  return ImGui::ColorEdit4(label, rgba, ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_PickerHueWheel);
}

void color_bar(render::ColorMap map, double min, double max, const char* unit) {
  constexpr int segments = 64;
  const ImVec2 corner = ImGui::GetCursorScreenPos(), size(ImGui::GetContentRegionAvail().x, scaled(20));
  for (int i = 0; i < segments; ++i) {
    const float from = static_cast<float>(i) / segments, to = static_cast<float>(i + 1) / segments;
    const ImU32 left = packed(render::color_at(map, from)), right = packed(render::color_at(map, to));
    // The colours run clockwise from the upper left corner. A segment starts with the colour that
    // the one before ended with, so the gradient has no steps.
    ImGui::GetWindowDrawList()->AddRectFilledMultiColor(
        {corner.x + from * size.x, corner.y}, {corner.x + to * size.x, corner.y + size.y}, left, right, right, left);
  }
  // Shapes in the draw list take no room in the layout; this reserves it, so that the labels land
  // below the bar.
  ImGui::Dummy(size);

  const std::string high = range_label(max), middle = fmt::format("[{}]", unit);
  const float right = ImGui::GetContentRegionMax().x, start = ImGui::GetCursorPosX();
  ImGui::TextUnformatted(range_label(min).c_str());
  // Centres the unit between the edges: from 10 to 210, a text 40 wide starts at 90 and leaves 80
  // on either side.
  ImGui::SameLine((start + right - ImGui::CalcTextSize(middle.c_str()).x) / 2);
  ImGui::TextUnformatted(middle.c_str());
  ImGui::SameLine(right - ImGui::CalcTextSize(high.c_str()).x);
  ImGui::TextUnformatted(high.c_str());
}

std::string range_label(double value) {
  if (std::abs(value) <= 1e-20) return "0";
  return fmt::format("{:.4g}", value);
}

bool begin_panel(const char* title, bool* open, float left, float top, float width) {
  ImGui::SetNextWindowPos({left, top});
  // Equal minimum and maximum widths fix the width. A display 800 high and a top of 100 leave 700
  // for the height; with a top beyond the display the limit stops at 0.
  ImGui::SetNextWindowSizeConstraints({width, 0}, {width, std::max(ImGui::GetIO().DisplaySize.y - top, 0.0f)});
  return ImGui::Begin(title, open, fitted_window);
}

bool begin_modal(const char* title, bool wanted, float height) {
  // Skips OpenPopup while the popup is open, so `wanted` may stay true over many frames.
  if (wanted && !ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
  const ImGuiViewport& window = *ImGui::GetMainViewport();
  // The pivot is the same share as the place, so 0 aligns the top edges of popup and window, 0.5
  // their middles and 1 their bottom edges.
  ImGui::SetNextWindowPos({window.GetCenter().x, window.Pos.y + height * window.Size.y}, ImGuiCond_Always,
                          {0.5f, height});
  ImGui::SetNextWindowSizeConstraints({scaled(200), scaled(60)}, {FLT_MAX, FLT_MAX});
  return ImGui::BeginPopupModal(title, nullptr, fitted_window);
}

}  // namespace florvane::widgets
