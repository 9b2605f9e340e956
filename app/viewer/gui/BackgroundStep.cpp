#include "viewer/gui/BackgroundStep.hpp"

#include <utility>

namespace florvane {
namespace {

std::unique_ptr<State> worked(const std::function<void(State&)>& work, std::unique_ptr<State> copy) {
  work(*copy);
  return copy;
}

}  // namespace

BackgroundStep::~BackgroundStep() {
  if (thread_.joinable()) thread_.join();
}

void BackgroundStep::start(Step step, const State& state) {
  if (running()) return;
  // The copy is made here, on the window's thread, which is the only one that writes the window's state.
  auto copy = std::make_unique<State>(state);
  std::promise<std::unique_ptr<State>> promise;
  auto result = promise.get_future();
  std::thread thread(
      [work = step.work, copy = std::move(copy), promise = std::move(promise), ended = on_end_]() mutable {
        try {
          promise.set_value(worked(work, std::move(copy)));
        } catch (...) {
          promise.set_exception(std::current_exception());
        }
        // Only now, so that what it wakes finds the outcome ready.
        if (ended) ended();
      });
  // The thread of the step collected last has ended, or is about to: its outcome is set.
  if (thread_.joinable()) thread_.join();
  thread_ = std::move(thread);
  step_ = std::move(step);
  result_ = std::move(result);
  started_ = std::chrono::steady_clock::now();
}

bool BackgroundStep::ended() const {
  return running() && result_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

double BackgroundStep::seconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
}

bool BackgroundStep::collect(State& state) {
  if (!ended()) return false;
  const auto finish = std::exchange(step_.finish, nullptr);
  state = std::move(*result_.get());  // Rethrows what the step threw, and then changes nothing.
  if (finish) finish();
  return true;
}

void run_now(const Step& step, State& state) {
  auto result = worked(step.work, std::make_unique<State>(state));
  state = std::move(*result);
  if (step.finish) step.finish();
}

}  // namespace florvane
