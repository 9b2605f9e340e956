#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "florvane/State.hpp"

namespace florvane {

/// What the user reads while a long step runs.
struct WaitNotice {
  const char* key;
  const char* message;
  const char* icon;
};

/// A step of the pipeline. `work` changes a state and may throw; `finish` runs on the window's thread once the window's
/// state holds what `work` made, to show it.
struct Step {
  WaitNotice notice;
  std::function<void(State&)> work;
  std::function<void()> finish;
};

/// Runs one step at a time on a copy of the pipeline's state, in a thread of its own, so that the window goes on
/// drawing and answering. The window's state changes only in `collect`, all at once and only if the step succeeded:
/// until then the window's thread may read it freely, and a step that fails leaves it as it was.
class BackgroundStep {
 public:
  /// `ended` is called on the step's thread once its outcome can be collected, to wake whoever waits for it.
  explicit BackgroundStep(std::function<void()> ended = {}) : on_end_(std::move(ended)) {}
  BackgroundStep(const BackgroundStep&) = delete;
  BackgroundStep& operator=(const BackgroundStep&) = delete;
  /// Waits for a step that still runs, whose thread works on a state of its own.
  ~BackgroundStep();

  /// Starts `step` on a copy of `state`. Does nothing while another step runs. Throws if the copy or the thread cannot
  /// be made, and then nothing has started.
  void start(Step step, const State& state);

  /// Whether a step has been started and not yet collected.
  bool running() const { return result_.valid(); }
  /// Whether the step has ended, and waits to be collected.
  bool ended() const;
  /// Seconds since the step started.
  double seconds() const;
  const WaitNotice& notice() const { return step_.notice; }

  /// If the step has ended, puts what it made into `state` and runs its `finish`, or rethrows what it threw and leaves
  /// `state` alone. Returns whether a step ended.
  bool collect(State& state);

 private:
  Step step_{{"", "", ""}, {}, {}};
  std::function<void()> on_end_;
  std::future<std::unique_ptr<State>> result_;
  std::thread thread_;
  std::chrono::steady_clock::time_point started_;
};

/// Runs a step on the calling thread, with the same outcome as in the background: `state` changes only if it succeeds.
void run_now(const Step& step, State& state);

}  // namespace florvane
