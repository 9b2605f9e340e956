// The image's histogram and contrast window.

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "viewer/gui/UIState.hpp"
#include "viewer/gui/widgets.hpp"

namespace florvane {
namespace {

// The counts hold one slot more than this, for a grey of exactly 1, which maps to index 64.
constexpr int equal_bins = 64;

/// NaN becomes 0.
double clamp_to_unit(double value) { return value > 0 ? std::min(value, 1.0) : 0; }

/// Marks a grey value on the plot that was just drawn.
void mark_on_plot(float grey) {
  // ImGui reports on the last item here, so nothing may be drawn between the plot and its marks.
  const ImVec2 low = ImGui::GetItemRectMin(), high = ImGui::GetItemRectMax();
  const float inset = ImGui::GetStyle().FramePadding.x;
  const float x = std::lerp(low.x + inset, high.x - inset, grey);
  ImGui::GetWindowDrawList()->AddLine({x, low.y}, {x, high.y}, IM_COL32(0, 255, 0, 255), 2);
}

}  // namespace

void UIState::compute_histogram() {
  // A float stops counting at 2^24.
  Eigen::VectorXi counts = Eigen::VectorXi::Zero(equal_bins + 1);
  // Greys outside 0 to 1 count in the end slots, while NaN counts nowhere; a grey of 0.5 adds to
  // slot 32.
  for (const double grey : state.image.reshaped())
    if (!std::isnan(grey)) ++counts[static_cast<int>(clamp_to_unit(grey) * equal_bins)];
  histogram = counts.cast<float>();
}

// Stretches the range from low to high over 0 to 255: with 0.2 and 0.6, a grey of 0.4 becomes 127.
// When both are equal, greys above them turn white and the rest black.
void UIState::set_contrast(double low, double high) {
  image_texture = std::make_shared<const render::Texture>(state.image.unaryExpr(
      [=](double grey) { return static_cast<std::uint8_t>(255 * clamp_to_unit((grey - low) / (high - low))); }));
}

void UIState::draw_histogram_menu() {
  if (histogram.size() == 0) compute_histogram();
  const widgets::ItemWidth width(0.75f);

  // Only the flag is set, so the plot ignores the pointer without fading as BeginDisabled would
  // make it.
  ImGui::PushItemFlag(ImGuiItemFlags_Disabled, true);
  ImGui::PlotHistogram("##histogram", histogram.data(), static_cast<int>(histogram.size()), 0, nullptr, 0,
                       histogram.maxCoeff(), {0, widgets::scaled(80)});
  ImGui::PopItemFlag();
  mark_on_plot(min_img_);
  mark_on_plot(max_img_);

  bool changed = ImGui::SliderFloat("min", &min_img_, 0, 1);
  changed |= ImGui::SliderFloat("max", &max_img_, 0, 1);
  if (changed) set_contrast(min_img_, max_img_);
}

}  // namespace florvane
