/*
 * Runs ImGui as a plugin of the viewer. Handlers record clicks, scrolling and keys between frames;
 * pre_draw hands them to ImGui and starts the frame, and post_draw has the windows drawn, renders
 * them and notes by a digest whether the picture changed. init must come first, as it creates the
 * context that shutdown destroys. Without a window the backends are skipped, yet frames are still
 * laid out.
 */
#include "viewer/render/Menu.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include <span>
#include <utility>

#include "viewer/render/Viewer.hpp"
#include "viewer/render/scene_key.hpp"

namespace render {
namespace {

ImVec2 in_window_units(const Eigen::Vector2d& pixels, const Viewer& viewer) {
  const Eigen::Vector2f units = pixels.cast<float>() / viewer.pixel_ratio();
  return {units.x(), units.y()};
}

/// What decides the pixels of the interface.
std::uint64_t digest_of(const ImDrawData& data) {
  Digest digest;
  digest.add(data.DisplaySize);
  for (const ImDrawList* list : std::span(data.CmdLists, data.CmdListsCount)) {
    digest.add(list->VtxBuffer.Data, list->VtxBuffer.size_in_bytes());
    digest.add(list->IdxBuffer.Data, list->IdxBuffer.size_in_bytes());
    for (const ImDrawCmd& command : list->CmdBuffer) {
      digest.add(command.ClipRect);
      digest.add(command.TextureId);
      digest.add(command.ElemCount);
    }
  }
  return digest.value();
}

// Read from KeysDown rather than from the handlers' modifiers, so a modifier takes effect in step
// with the queued keys.
void update_modifiers(ImGuiIO& io) {
  io.KeyCtrl = io.KeysDown[GLFW_KEY_LEFT_CONTROL] || io.KeysDown[GLFW_KEY_RIGHT_CONTROL];
  io.KeyShift = io.KeysDown[GLFW_KEY_LEFT_SHIFT] || io.KeysDown[GLFW_KEY_RIGHT_SHIFT];
  io.KeyAlt = io.KeysDown[GLFW_KEY_LEFT_ALT] || io.KeysDown[GLFW_KEY_RIGHT_ALT];
  io.KeySuper = io.KeysDown[GLFW_KEY_LEFT_SUPER] || io.KeysDown[GLFW_KEY_RIGHT_SUPER];
}

}  // namespace

void Menu::init(Viewer* viewer) {
  viewer_ = viewer;
  context_ = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  // Glyphs are rasterised in framebuffer pixels but laid out in window units, so the global scale
  // divides by the ratio of the two.
  io.FontGlobalScale = 1 / viewer->pixel_ratio();
  ImFontConfig font;
  font.SizePixels = font_size * viewer->hidpi_scaling();
  font.OversampleH = font.OversampleV = 1;
  font.PixelSnapH = true;
  io.Fonts->AddFontDefault(&font);

  if (!viewer->window()) return;
  // False installs no GLFW callbacks; events reach ImGui through the handlers of this class.
  ImGui_ImplGlfw_InitForOpenGL(viewer->window(), false);
  ImGui_ImplOpenGL3_Init("#version 150");
}

void Menu::shutdown() {
  if (viewer_->window()) {
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
  }
  // The null tells settled() and typing() that there is no context to ask.
  ImGui::DestroyContext(std::exchange(context_, nullptr));
}

void Menu::pre_draw() {
  ImGuiIO& io = ImGui::GetIO();
  if (viewer_->window()) {
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
  } else if (!io.Fonts->IsBuilt()) {
    // With a window the OpenGL backend sees to the atlas, which ImGui needs before a frame can
    // start.
    io.Fonts->Build();
  }

  // Set after the backend's new frame, which writes its own values to both.
  io.DisplaySize = in_window_units(viewer_->camera.viewport.cast<double>(), *viewer_);
  io.MousePos = in_window_units(viewer_->mouse_position(), *viewer_);
  if (std::exchange(ignoring_clicks_, false)) clicked_ = {};
  // ImGui numbers the buttons left, right, middle. A press recorded in `clicked_` counts as down
  // for one frame even if the button is up again by then, so quick clicks are not lost.
  for (int index = 0; const MouseButton button : {MouseButton::left, MouseButton::right, MouseButton::middle})
    io.MouseDown[index++] = std::exchange(clicked_[static_cast<int>(button)], false) || viewer_->is_held(button);
  deliver_keys();
  ImGui::NewFrame();
}

// ImGui looks at the keys once a frame. To lose no stroke when frames are slow, a frame gets one press at most, and not
// together with the release of that key.
void Menu::deliver_keys() {
  ImGuiIO& io = ImGui::GetIO();
  for (bool pressed = false; !pressed && !waiting_keys_.empty(); waiting_keys_.pop_front()) {
    const auto [kind, code] = waiting_keys_.front();
    if (kind == KeyEvent::character) {
      io.AddInputCharacter(code);
      continue;
    }
    pressed = kind == KeyEvent::press;
    const bool release_unseen = !io.KeysDown[code] && io.KeysDownDuration[code] >= 0;
    // The break leaves the press queued. When one key is pressed, released and pressed again, the
    // first frame gets the press, the second the release and the third the other press.
    if (pressed && release_unseen) break;
    io.KeysDown[code] = pressed;
  }
  update_modifiers(io);
}

void Menu::post_draw() {
  draw_viewer_window();
  ImGui::Render();
  const std::uint64_t drawn = digest_of(*ImGui::GetDrawData());
  changed_ = std::exchange(drawn_, drawn) != drawn;
  if (viewer_->window()) ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

double Menu::wait_allowed() const {
  // Keys held back by the limit of one press a frame need another frame at once.
  if (!waiting_keys_.empty()) return 0;
  return typing() ? 0.5 : Plugin::wait_allowed();
}

bool Menu::settled() const {
  if (changed_) return false;
  if (!context_) return true;
  const ImVector<ImGuiWindow*>& windows = ImGui::GetCurrentContext()->Windows;
  // ImGui hides a new window that fits its content while it measures it, so an active but hidden
  // one means that the picture is unfinished.
  return std::none_of(windows.begin(), windows.end(), [](const ImGuiWindow* w) { return w->Active && w->Hidden; });
}

bool Menu::typing() const { return context_ && ImGui::GetIO().WantTextInput; }

bool Menu::mouse_down(MouseButton button, int /*modifiers*/) {
  clicked_[static_cast<int>(button)] = true;
  return ImGui::GetIO().WantCaptureMouse;
}

bool Menu::mouse_up(MouseButton /*button*/, int /*modifiers*/) { return ImGui::GetIO().WantCaptureMouse; }

bool Menu::mouse_move(double /*x*/, double /*y*/) { return ImGui::GetIO().WantCaptureMouse; }

bool Menu::mouse_scroll(float delta) {
  // Adds up, as several scroll events may arrive before the next frame.
  ImGui::GetIO().MouseWheel += delta;
  return ImGui::GetIO().WantCaptureMouse;
}

bool Menu::key_pressed(unsigned int character, int /*modifiers*/) {
  waiting_keys_.push_back({KeyEvent::character, character});
  return ImGui::GetIO().WantCaptureKeyboard;
}

bool Menu::key_down(int key, int /*modifiers*/) {
  waiting_keys_.push_back({KeyEvent::press, static_cast<unsigned int>(key)});
  return ImGui::GetIO().WantCaptureKeyboard;
}

bool Menu::key_up(int key, int /*modifiers*/) {
  waiting_keys_.push_back({KeyEvent::release, static_cast<unsigned int>(key)});
  return ImGui::GetIO().WantCaptureKeyboard;
}

}  // namespace render
