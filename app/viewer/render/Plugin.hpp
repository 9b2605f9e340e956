#pragma once

namespace render {

class Viewer;

enum class MouseButton { left, middle, right };

/// The bits of a modifier mask.
enum Modifier { shift = 1, control = 2, alt = 4, super = 8 };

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
