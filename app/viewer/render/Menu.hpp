#pragma once

#include <array>
#include <cstdint>
#include <deque>

#include "viewer/render/Plugin.hpp"

struct ImGuiContext;

namespace render {

/// A plugin that draws a Dear ImGui interface over the layers. Its handlers return whether that interface wants the
/// event. For a viewer without a window it lays the interface out and reacts all the same, but paints nothing.
class Menu : public Plugin {
 public:
  /// The height of the text on a normal screen.
  static constexpr float font_size = 13;

  Menu() = default;
  Menu(const Menu&) = delete;
  Menu& operator=(const Menu&) = delete;

  /// Fonts may be added until the first frame. They are in framebuffer pixels.
  void init(Viewer* viewer) override;
  void shutdown() override;
  void pre_draw() override;
  void post_draw() override;

  bool mouse_down(MouseButton button, int modifiers) override;
  bool mouse_up(MouseButton button, int modifiers) override;
  bool mouse_move(double x, double y) override;
  bool mouse_scroll(float delta) override;
  bool key_pressed(unsigned int character, int modifiers) override;
  bool key_down(int key, int modifiers) override;
  bool key_up(int key, int modifiers) override;
  /// Draws on while keys wait to be delivered, and twice a second while a field has the keyboard, for its cursor.
  double wait_allowed() const override;
  /// Whether the last frame drew the interface as the one before did, and laid out no window that is yet to be shown.
  /// A popup that opens, for one, is hidden in its first frame, and fades in over the next.
  bool settled() const override;

 protected:
  /// Submits the windows of one frame.
  virtual void draw_viewer_window() = 0;

  /// Whether a text field of the interface has the keyboard, as of the last frame.
  bool typing() const;

  /// Drops the clicks that arrive before the next frame. After a long operation they were not aimed at what it shows.
  void ignore_waiting_clicks() { ignoring_clicks_ = true; }

 private:
  struct KeyEvent {
    enum Kind { press, release, character } kind;
    unsigned int code;
  };

  void deliver_keys();

  Viewer* viewer_ = nullptr;
  ImGuiContext* context_ = nullptr;
  /// Buttons pressed since the last frame, so that a click shorter than a frame is not lost.
  std::array<bool, 3> clicked_{};
  bool ignoring_clicks_ = false;
  std::deque<KeyEvent> waiting_keys_;
  std::uint64_t drawn_ = 0;  ///< A digest of the interface of the last frame.
  bool changed_ = false;     ///< Whether the last frame drew the interface otherwise than the one before.
};

}  // namespace render
