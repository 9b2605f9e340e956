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
  if (result_.valid()) result_.wait();
}

void BackgroundStep::start(Step step, const State& state) {
  if (running()) return;
  step_ = std::move(step);
  started_ = std::chrono::steady_clock::now();
  // The copy is made here, on the window's thread, which is the only one that writes the window's state.
  result_ = std::async(std::launch::async, [work = step_.work, copy = std::make_unique<State>(state)]() mutable {
    return worked(work, std::move(copy));
  });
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
