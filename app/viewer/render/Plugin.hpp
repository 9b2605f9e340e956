#pragma once

#include <limits>

namespace render {

class Viewer;

enum class MouseButton { left, middle, right };

/// The bits of a modifier mask.
enum Modifier { shift = 1, control = 2, alt = 4, super = 8 };

/// GLFW's codes of the keys that are not characters and that the interface answers to.
namespace keys {
inline constexpr int escape = 256, enter = 257, f4 = 293, keypad_enter = 335;
}

/// What a viewer calls around each frame and on each event, before it acts on the event itself. A handler returns true
/// to keep the viewer from doing so. Keys are GLFW's codes.
class Plugin {
 public:
  virtual ~Plugin() = default;

  /// Called once the window exists, and `shutdown` while it still does.
  virtual void init(Viewer* viewer) = 0;
  virtual void shutdown() = 0;

  virtual void pre_draw() = 0;
  virtual void post_draw() = 0;
  virtual void post_resize(int /*width*/, int /*height*/) {}

  /// How long, in seconds, the viewer may wait for an event before it draws the next frame: 0 while the plugin has
  /// something to show in the next frames, infinity while it has nothing to do.
  virtual double wait_allowed() const { return std::numeric_limits<double>::infinity(); }

  /// Whether the last frame drew what the next would draw, so that the viewer may sleep. Until then it draws on.
  virtual bool settled() const { return true; }

  /// The window system, or the user through it, asks to close the window. Returns whether the viewer may close it now;
  /// a plugin that first asks the user closes it later with `Viewer::request_close`.
  virtual bool close_requested() { return true; }

  virtual bool mouse_down(MouseButton button, int modifiers) = 0;
  virtual bool mouse_up(MouseButton button, int modifiers) = 0;
  virtual bool mouse_move(double x, double y) = 0;
  virtual bool mouse_scroll(float delta) = 0;

  /// A typed character. Shift has gone into it and is not among the modifiers.
  virtual bool key_pressed(unsigned int character, int modifiers) = 0;
  virtual bool key_down(int key, int modifiers) = 0;
  virtual bool key_up(int key, int modifiers) = 0;
};

}  // namespace render
