#include "viewer/gui/UIState.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <iostream>
#include <string_view>

#include "viewer/gui/widgets.hpp"

namespace florvane {
namespace {

/// The settings whose labels in the window are not their keys.
struct Labelled {
  std::string_view key, label;
};
constexpr std::array<Labelled, 9> labels{{{"otsu_multiplier", "Otsu"},
                                          {"padding_size", "Padding"},
                                          {"mesh_size", "Edge Length"},
                                          {"displacement_threshold", "Displ. Thres."},
                                          {"relative_threshold", "Relative Threshold"},
                                          {"mesh_gradation", "Gradation"},
                                          {"formulation", "Material Model"},
                                          {"image_from_pillars", "Pillars"},
                                          {"eps", "E [MPa]"}}};

/// Names each setting that a message names by its key in the settings file by its label in the window too.
std::string with_labels(std::string message) {
  for (const auto& [key, label] : labels) {
    const std::string quoted = '"' + std::string(key) + '"', named = quoted + " (" + std::string(label) + ")";
    for (auto at = message.find(quoted); at != std::string::npos; at = message.find(quoted, at + named.size()))
      message.replace(at, quoted.size(), named);
  }
  return message;
}

}  // namespace

UIState* UIState::ui_state() {
  static UIState instance(*State::state());
  return &instance;
}

void UIState::initialize() {
  viewer.plugin = this;
  viewer.layers.resize(layer_count);
  viewer.resize(1400, 1280);  // Shrunk to the screen's work area when the window opens, if it is smaller.
  viewer.background_color.setOnes();
  viewer.camera.rotation_type = render::Camera::RotationType::none;
  viewer.camera.orthographic = true;
  // A slab has triangles of a few pixels, which an opaque wireframe would blacken.
  mesh_by_id(results_id).line_color.w() = 0.5f;
}

void UIState::init(render::Viewer* owner) {
  Menu::init(owner);
  widgets::merge_icon_font(viewer.hidpi_scaling());
  widgets::apply_style(viewer.hidpi_scaling() / viewer.pixel_ratio());
  viewer.set_title("Florvane viewer");
}

void UIState::reset_viewer() {
  display.displacement_blend = 0;
  display.show_hull = display.show_points = display.show_image = true;
  display.show_mesh_fill = display.show_matching = display.show_bad_regions = false;
  deselect_region();
}

void UIState::enter_phase(int phase) {
  state.phase_enumeration = phase;
  display.apply_preset(phase);
}

void UIState::end_editing() {
  deselect_all_buttons();
  split_count = -1;
  dragged_vertex = -1;
}

void UIState::deselect_region() {
  selected_region = -1;
  region_status_text.clear();
}

void UIState::set_point_size(float size) {
  mesh_by_id(points_id).point_size = mesh_by_id(results_id).point_size = size;
}

void UIState::show_new_warnings(const std::vector<Warning>& earlier) {
  std::vector<std::string> fresh;
  for (const Warning& warning : state.warnings)
    if (std::ranges::find(earlier, warning) == earlier.end()) fresh.push_back(with_labels(warning.message));
  if (fresh.empty()) return;
  for (const std::string& message : fresh) std::cerr << "Warning: " << message << std::endl;
  const std::size_t from = error_message.size();
  if (!error_message.empty()) error_message += "\n\n";
  error_message += fmt::format(
      "The settings take refusals as warnings, so the step went on, and the scene and its report keep {}:\n\n{}",
      fresh.size() == 1 ? "this one" : "these", fmt::join(fresh, "\n\n"));
  keep_refusal(from);
}

void UIState::show_new_notice(const std::string& earlier) {
  const std::string& notice = state.analysis.notice;
  if (notice.empty() || notice == earlier) return;
  std::cerr << "Caution: " << notice << std::endl;
  if (!error_message.empty()) error_message += "\n\n";
  error_message += fmt::format("Caution: {}. The scene and its report keep this notice.", notice);
}

bool UIState::attempt(const std::function<void()>& operation) {
  bool succeeded = true;
  try {
    operation();
  } catch (const std::exception& error) {
    std::cerr << error.what() << std::endl;
    // An error not yet dismissed, such as that of the image before its scene at the start, stays in view.
    if (!error_message.empty()) error_message += "\n\n";
    error_message += with_labels(error.what());
    succeeded = false;
  }
  ignore_waiting_clicks();
  // Either may refer to what the operation has just replaced.
  result_picture_.reset();
  dragged_vertex = -1;
  viewer_control();
  return succeeded;
}

}  // namespace florvane
