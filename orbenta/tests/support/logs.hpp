#pragma once

#include <gtest/gtest.h>

#include <string>

#include "orbenta/utils/Logger.hpp"

namespace orbenta::test {

/// What `action` prints and logs, down to the debug level.
template <class Action>
std::string output_of(Action action) {
  const auto level = logger().level();
  Logger::drain();
  logger().set_level(spdlog::level::debug);
  testing::internal::CaptureStdout();
  action();
  Logger::drain();
  logger().set_level(level);
  return testing::internal::GetCapturedStdout();
}

}  // namespace orbenta::test
