#pragma once

#include <Eigen/Core>
#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "viewer/render/Camera.hpp"
#include "viewer/render/Layer.hpp"
#include "viewer/render/Plugin.hpp"

struct GLFWwindow;

namespace render {

/// There is no display, or no OpenGL 3.3 on it.
struct NoWindow : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// Shows layers through a camera. By default the left button rolls the model, the right one pans and the wheel zooms.
/// Everything but `launch` works without a window.
class Viewer {
 public:
  enum class MouseMode { none, rotation, pan };

  Camera camera;
  std::vector<Layer> layers;
  Eigen::Vector4f background_color{0, 0, 0, 1};
  Plugin* plugin = nullptr;  ///< Not owned. Must be set before the first event.
  MouseMode mouse_mode = MouseMode::none;
  float scroll_position = 0;

  /// Opens a window of the camera's viewport and draws until it is closed. Throws `NoWindow`. It draws frames while
  /// events arrive, a few after each and one when a tooltip would show, while the plugin asks for them and until a
  /// frame draws what the one before drew; otherwise it sleeps until the next event, a wake from another thread or the
  /// plugin's `wait_allowed` has passed.
  void launch();

  /// Null outside `launch`.
  GLFWwindow* window() const { return window_; }
  void set_title(const std::string& title);
  /// Ends `launch` after the current frame.
  void request_close() { close_requested_ = true; }
  bool closing() const { return close_requested_; }
  /// Draws the frames that follow an event: a few at once, and one more when a tooltip would show.
  void wake();
  /// Whether a frame is due for an event, and counts it drawn.
  bool owes_frame();
  /// How long until the frame that shows a tooltip, infinite if none is due.
  double seconds_to_later_frame() const;
  /// The same from any thread, such as one that has finished work whose outcome the window is to show.
  void wake_from_any_thread();
  /// Whether `wake_from_any_thread` has been called since the loop last drew a frame.
  bool woken_from_another_thread() const { return woken_from_another_thread_; }

  /// How much larger than usual things must be drawn, in framebuffer pixels, to be of normal size on this screen.
  float hidpi_scaling() const { return hidpi_scaling_; }
  /// Framebuffer pixels per unit of the window system.
  float pixel_ratio() const { return pixel_ratio_; }

  /// In framebuffer pixels from the upper left corner.
  const Eigen::Vector2d& mouse_position() const { return mouse_position_; }
  /// The same from the lower left corner, as the camera counts.
  Eigen::Vector2d cursor() const { return {mouse_position_.x(), camera.viewport.y() - mouse_position_.y()}; }
  bool is_held(MouseButton button) const { return held_[static_cast<int>(button)]; }

  // Events, as the window delivers them.

  /// The size is that of the framebuffer.
  void resize(int width, int height, float pixel_ratio = 1);
  /// In the units of the window system, from the upper left corner.
  void mouse_move(double x, double y);
  void mouse_down(MouseButton button, int modifiers = 0);
  void mouse_up(MouseButton button, int modifiers = 0);
  void mouse_scroll(float delta);

 private:
  GLFWwindow* window_ = nullptr;
  /// Guards `window_` for `wake_from_any_thread`, which may run while the window opens or closes.
  std::mutex window_mutex_;
  std::atomic<bool> woken_from_another_thread_ = false;
  bool close_requested_ = false;
  int owed_frames_ = 0;
  std::optional<std::chrono::steady_clock::time_point> later_frame_;
  float hidpi_scaling_ = 1;
  float pixel_ratio_ = 1;
  Eigen::Vector2d mouse_position_ = Eigen::Vector2d::Zero();
  std::array<bool, 3> held_{};
};

}  // namespace render
