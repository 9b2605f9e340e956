// One frame of the interface, and what belongs to no stage.

#include <imgui_internal.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string_view>

#include "viewer/gui/UIState.hpp"
#include "viewer/gui/widgets.hpp"

namespace florvane {
namespace {

constexpr float crosshair_arm = 50;
constexpr float popup_text_width = 500;

bool return_pressed() {
  return ImGui::IsKeyPressed(render::keys::enter, false) || ImGui::IsKeyPressed(render::keys::keypad_enter, false);
}

bool answer_key_pressed() { return return_pressed() || ImGui::IsKeyPressed(render::keys::escape, false); }

}  // namespace

void UIState::draw_viewer_window() {
  key_popup_ = ImGui::GetTopMostPopupModal();
  if (ImGui::IsKeyPressed(render::keys::escape, false) && !popup_open()) close_menus();
  collect_step();
  const float top = draw_menu_bar();
  run_waiting_shortcuts();
  draw_left_panel(top, widgets::scaled(panel_width));
  draw_step_popup();
  draw_error_popup();
  draw_question_popup();
  // Only where a click adds or deletes a point: over a popup or a panel, the pointer is the window's own.
  if ((modes.add_mode || modes.delete_mode) && !popup_open() && !ImGui::GetIO().WantCaptureMouse) draw_crosshair();
  draw_left_out_tooltip();
  if (close_waiting_ && !popup_open()) {
    close_waiting_ = false;
    quit();
  }
  viewer_control();
}

float UIState::draw_menu_bar() {
  if (!ImGui::BeginMainMenuBar()) return 0;
  if (ImGui::BeginMenu("File")) {
    draw_file_entries();
    ImGui::EndMenu();
  }
  if (ImGui::BeginMenu("View")) {
    draw_view_entries();
    ImGui::EndMenu();
  }
  ImGui::SameLine(0, widgets::scaled(100));
  // The name alone, however the image was opened; the whole path when the mouse is on it.
  ImGui::TextUnformatted(std::filesystem::path(image_path).filename().c_str());
  if (ImGui::IsItemHovered() && !image_path.empty()) ImGui::SetTooltip("%s", image_path.c_str());
  draw_pointer_readout();
  if (!status_message.empty() && std::chrono::steady_clock::now() > status_until_) status_message.clear();
  if (!status_message.empty()) {
    ImGui::SameLine(0, widgets::scaled(40));
    ImGui::TextColored({0.55f, 0.85f, 0.55f, 1}, "%s", status_message.c_str());
  }
  const float height = ImGui::GetWindowHeight();
  ImGui::EndMainMenuBar();
  return height;
}

void UIState::draw_file_entries() {
  if (ImGui::MenuItem("Load image", "Ctrl+O")) choose_image("./");
  if (ImGui::MenuItem("Open scene..")) choose_scene();
  if (ImGui::MenuItem("Save", "Ctrl+S", false, has_points())) save();
  if (ImGui::MenuItem("Save As..", nullptr, false, has_points())) choose_scene_file();
  if (ImGui::MenuItem("Quit", "Alt+F4")) quit();
}

void UIState::draw_view_entries() {
  render::Layer& points = mesh_by_id(points_id);
  ImGui::MenuItem("Image##Bar", nullptr, &display.show_image);
  ImGui::Separator();
  ImGui::MenuItem("Points##Bar", nullptr, &display.show_points);
  ImGui::Indent();
  Eigen::Vector4f point_color;
  point_color << display.point_color.cast<float>().transpose(), 1;
  if (widgets::color_editor("Color##Points", point_color.data()))
    display.point_color = point_color.head<3>().cast<double>().transpose();
  ImGui::Unindent();
  ImGui::Separator();
  ImGui::MenuItem("Mesh##Bar", nullptr, &display.show_mesh);
  ImGui::Indent();
  widgets::color_editor("Color##Mesh", points.line_color.data());
  ImGui::MenuItem("Fill##Bar", nullptr, &display.show_mesh_fill);
  ImGui::Unindent();
  ImGui::Separator();
  // What the results are coloured by, as the View of the Results panel chooses.
  const bool results = state.analysis.analysed();
  if (ImGui::MenuItem("Displacements##Bar", nullptr, results && !display.show_traction, results))
    show_displacements(true);
  if (ImGui::MenuItem("Tractions##Bar", nullptr, results && display.show_traction, results)) show_displacements(false);
  ImGui::Separator();
  if (ImGui::MenuItem("Fit to window")) fit_view();
  // In proportion to the spacing, which stays as set however the window and the zoom change the picture.
  if (float percent = 100 * point_share(); ImGui::SliderFloat("Point size", &percent, 5, 100, "%.0f %% of spacing"))
    set_point_share(percent / 100);
  widgets::tooltip("The diameter of the points over the spacing of the lattice");
}

void UIState::close_menus() {
  if (ImGui::GetCurrentContext()->OpenPopupStack.Size > 0) ImGui::ClosePopupToLevel(0, true);
}

void UIState::draw_crosshair() const {
  const auto [x, y] = ImGui::GetMousePos();
  const ImU32 color = modes.add_mode ? IM_COL32(0, 255, 0, 255) : IM_COL32(255, 0, 0, 255);
  ImDrawList* overlay = ImGui::GetForegroundDrawList();
  overlay->AddLine({x - crosshair_arm, y}, {x + crosshair_arm, y}, color, 2);
  overlay->AddLine({x, y - crosshair_arm}, {x, y + crosshair_arm}, color, 2);
  ImGui::SetMouseCursor(ImGuiMouseCursor_None);
}

bool UIState::answers_keys(const char* title) const {
  const ImGuiWindow* top = ImGui::GetTopMostPopupModal();
  return top && top == key_popup_ && std::string_view(top->Name) == title;
}

void UIState::draw_step_popup() {
  if (!widgets::begin_modal((std::string("Please wait##") + step.notice().key).c_str(), step.running())) return;
  ImGui::Spacing();
  ImGui::TextUnformatted(step.notice().icon);
  ImGui::SameLine();
  ImGui::TextUnformatted(step.notice().message);
  ImGui::SameLine();
  ImGui::TextDisabled("%.0f s", std::floor(step.seconds()));
  if (close_waiting_)
    ImGui::TextUnformatted(
        "Once this step has ended, the window closes, asking first what becomes of any unsaved work.");
  ImGui::Spacing();
  if (!step.running()) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

void UIState::draw_error_popup() {
  // Clear of the place that it names, which is in the middle of the view.
  constexpr float above_the_place = 0.04f;
  if (!widgets::begin_modal("Error", !error_message.empty() && !step.running(),
                            pointed_place_ ? above_the_place : 0.5f))
    return;
  widgets::text_wrapped(error_message, widgets::scaled(popup_text_width));
  ImGui::Spacing();
  if (ImGui::Button("OK", {widgets::scaled(80), 0}) || (answers_keys("Error") && answer_key_pressed()))
    error_message.clear();
  if (error_message.empty()) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

void UIState::draw_question_popup() {
  const bool wanted = !questions.empty() && error_message.empty() && !step.running();
  // One popup under the title of the question in front.
  const std::string name = (questions.empty() ? std::string() : questions.front().title) + "###Question";
  if (!widgets::begin_modal(name.c_str(), wanted)) return;
  if (const Question* question = this->question()) {
    widgets::text_wrapped(question->message, widgets::scaled(popup_text_width));
    ImGui::Spacing();
    std::function<void()> chosen;
    for (std::size_t index = 0; index < question->answers.size(); ++index) {
      if (index > 0) ImGui::SameLine();
      const auto& [label, answer] = question->answers[index];
      if (widgets::answer_button(label.c_str(), index == question->default_answer)) chosen = answer;
    }
    if (answers_keys(name.c_str())) {
      if (ImGui::IsKeyPressed(render::keys::escape, false)) chosen = question->answers.back().second;
      if (return_pressed()) chosen = question->answers.at(question->default_answer).second;
    }
    // The answer may ask the next question, which then waits behind those asked before. The popup closes even if one
    // waits, so that the next comes as a popup of its own, which keys answer only from the frame after.
    if (chosen) {
      questions.pop_front();
      chosen();
      ImGui::CloseCurrentPopup();
    }
  }
  if (questions.empty()) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

}  // namespace florvane
