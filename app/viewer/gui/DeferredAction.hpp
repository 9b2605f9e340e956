#pragma once

#include <functional>

namespace florvane {

/// What the user reads while a long operation blocks the window.
struct WaitNotice {
  const char* key;
  const char* message;
  const char* icon;
};

/// A long operation that is put off for a few frames, so that "Please wait" is on the screen before it starts.
class DeferredAction {
 public:
  /// Replaces any operation that is still waiting. It must not throw.
  void queue(const WaitNotice& notice, std::function<void()> operation);

  bool pending() const { return static_cast<bool>(operation_); }

  /// Counts a frame, and runs the operation in the sixth after `queue`.
  void count_frame();

  /// Shows the modal notice up to and including that frame.
  void draw_popup();

 private:
  static constexpr int frames_to_wait = 5;

  std::function<void()> operation_;
  WaitNotice notice_{"", "", ""};
  int frame_counter_ = 0;
};

}  // namespace florvane
