#include "viewer/render/Viewer.hpp"

namespace render {
namespace {

/// How long frames go on after an event: enough for what the interface shows over several frames, such as a popup that
/// opens, the highlight of what the mouse is on and a tooltip, which waits half a second.
constexpr std::chrono::milliseconds awake_time{1000};

}  // namespace

void Viewer::wake() { awake_until_ = std::chrono::steady_clock::now() + awake_time; }

void Viewer::resize(int width, int height, float pixel_ratio) {
  wake();
  if (width <= 0 || height <= 0) return;  // Minimised.
  camera.viewport = {width, height};
  pixel_ratio_ = pixel_ratio;
  plugin->post_resize(width, height);
}

void Viewer::mouse_move(double x, double y) {
  wake();
  const Eigen::Vector2d before = cursor();
  mouse_position_ = pixel_ratio_ * Eigen::Vector2d(x, y);
  if (plugin->mouse_move(mouse_position_.x(), mouse_position_.y())) return;
  if (mouse_mode == MouseMode::rotation) camera.roll(cursor() - before);
  if (mouse_mode == MouseMode::pan) camera.pan(cursor() - before);
}

void Viewer::mouse_down(MouseButton button, int modifiers) {
  wake();
  held_[static_cast<int>(button)] = true;
  if (plugin->mouse_down(button, modifiers)) return;
  if (button == MouseButton::left) mouse_mode = MouseMode::rotation;
  if (button == MouseButton::right) mouse_mode = MouseMode::pan;
}

void Viewer::mouse_up(MouseButton button, int modifiers) {
  wake();
  held_[static_cast<int>(button)] = false;
  mouse_mode = MouseMode::none;
  plugin->mouse_up(button, modifiers);
}

void Viewer::mouse_scroll(float delta) {
  wake();
  if (plugin->mouse_scroll(delta) || delta == 0) return;
  camera.zoom_by(delta > 0 ? 1.05 : 0.95);
}

}  // namespace render
