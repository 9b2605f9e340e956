#pragma once

#include <chrono>
#include <iostream>
#include <string_view>

namespace florvane {

/// Runs `step` and prints a line such as "Detection took 1.5s".
template <class Step>
void timed(std::string_view name, Step&& step) {
  const auto start = std::chrono::steady_clock::now();
  step();
  const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  std::cout << name << " took " << std::chrono::duration<double>(elapsed).count() << "s" << std::endl;
}

}  // namespace florvane
