#include "viewer/render/Menu.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <utility>

#include "viewer/render/Viewer.hpp"

namespace render {
namespace {

ImVec2 in_window_units(const Eigen::Vector2d& pixels, const Viewer& viewer) {
  const Eigen::Vector2f units = pixels.cast<float>() / viewer.pixel_ratio();
  return {units.x(), units.y()};
}

bool set_key(int key, bool down) {
  ImGuiIO& io = ImGui::GetIO();
  io.KeysDown[key] = down;
  io.KeyCtrl = io.KeysDown[GLFW_KEY_LEFT_CONTROL] || io.KeysDown[GLFW_KEY_RIGHT_CONTROL];
  io.KeyShift = io.KeysDown[GLFW_KEY_LEFT_SHIFT] || io.KeysDown[GLFW_KEY_RIGHT_SHIFT];
  io.KeyAlt = io.KeysDown[GLFW_KEY_LEFT_ALT] || io.KeysDown[GLFW_KEY_RIGHT_ALT];
  io.KeySuper = io.KeysDown[GLFW_KEY_LEFT_SUPER] || io.KeysDown[GLFW_KEY_RIGHT_SUPER];
  return io.WantCaptureKeyboard;
}

}  // namespace

void Menu::init(Viewer* viewer) {
  viewer_ = viewer;
  context_ = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.FontGlobalScale = 1 / viewer->pixel_ratio();
  ImFontConfig font;
  font.SizePixels = font_size * viewer->hidpi_scaling();
  font.OversampleH = font.OversampleV = 1;
  font.PixelSnapH = true;
  io.Fonts->AddFontDefault(&font);

  if (!viewer->window()) return;
  ImGui_ImplGlfw_InitForOpenGL(viewer->window(), false);
  ImGui_ImplOpenGL3_Init("#version 150");
}

void Menu::shutdown() {
  if (viewer_->window()) {
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
  }
  ImGui::DestroyContext(std::exchange(context_, nullptr));
}

void Menu::pre_draw() {
  ImGuiIO& io = ImGui::GetIO();
  if (viewer_->window()) {
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
  } else if (!io.Fonts->IsBuilt()) {
    io.Fonts->Build();
  }

  io.DisplaySize = in_window_units(viewer_->camera.viewport.cast<double>(), *viewer_);
  io.MousePos = in_window_units(viewer_->mouse_position(), *viewer_);
  for (int index = 0; const MouseButton button : {MouseButton::left, MouseButton::right, MouseButton::middle})
    io.MouseDown[index++] = std::exchange(clicked_[static_cast<int>(button)], false) || viewer_->is_held(button);
  ImGui::NewFrame();
}

void Menu::post_draw() {
  draw_viewer_window();
  ImGui::Render();
  if (viewer_->window()) ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

bool Menu::mouse_down(MouseButton button, int /*modifiers*/) {
  clicked_[static_cast<int>(button)] = true;
  return ImGui::GetIO().WantCaptureMouse;
}

bool Menu::mouse_up(MouseButton /*button*/, int /*modifiers*/) { return ImGui::GetIO().WantCaptureMouse; }

bool Menu::mouse_move(double /*x*/, double /*y*/) { return ImGui::GetIO().WantCaptureMouse; }

bool Menu::mouse_scroll(float delta) {
  ImGui::GetIO().MouseWheel += delta;
  return ImGui::GetIO().WantCaptureMouse;
}

bool Menu::key_pressed(unsigned int character, int /*modifiers*/) {
  ImGui::GetIO().AddInputCharacter(character);
  return ImGui::GetIO().WantCaptureKeyboard;
}

bool Menu::key_down(int key, int /*modifiers*/) { return set_key(key, true); }

bool Menu::key_up(int key, int /*modifiers*/) { return set_key(key, false); }

}  // namespace render
