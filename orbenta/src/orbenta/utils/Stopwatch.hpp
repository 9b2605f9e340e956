#pragma once

#include <chrono>

#include "orbenta/utils/Logger.hpp"

namespace orbenta {

/// Wall-clock time since construction.
class Stopwatch {
 public:
  double seconds() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }

  /// Closes a step in the log, and returns its seconds.
  double log_took() const {
    const double elapsed = seconds();
    logger().info(" took {}s", elapsed);
    return elapsed;
  }

 private:
  using Clock = std::chrono::steady_clock;
  Clock::time_point start_ = Clock::now();
};

}  // namespace orbenta
