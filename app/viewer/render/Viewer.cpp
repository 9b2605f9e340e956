#include "viewer/render/Viewer.hpp"

#include <algorithm>
#include <limits>

namespace render {
namespace {

/// The frames drawn after an event: the interface answers in the next, and what it lays out anew, such as a popup, the
/// plugin's `settled` holds back for as long as it needs.
constexpr int frames_after_event = 2;
/// A tooltip shows once the mouse has rested on its item for half a second, which one frame then sees.
constexpr std::chrono::milliseconds tooltip_delay{600};

}  // namespace

void Viewer::wake() {
  owed_frames_ = frames_after_event;
  later_frame_ = std::chrono::steady_clock::now() + tooltip_delay;
}

bool Viewer::owes_frame() {
  if (owed_frames_ > 0) {
    --owed_frames_;
    return true;
  }
  if (later_frame_ && std::chrono::steady_clock::now() >= *later_frame_) {
    later_frame_.reset();
    return true;
  }
  return false;
}

double Viewer::seconds_to_later_frame() const {
  if (!later_frame_) return std::numeric_limits<double>::infinity();
  const std::chrono::duration<double> left = *later_frame_ - std::chrono::steady_clock::now();
  return std::max(left.count(), 1e-3);
}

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
