/*
 * Checks in a fresh child process that the first logger setup decides where messages go, while a
 * later setup changes only the level. The child prints the log file to stderr for the parent to
 * match in full.
 */
#include <gmock/gmock.h>

#include <fstream>
#include <iostream>

#include "orbenta/driver/State.hpp"
#include "orbenta/utils/Logger.hpp"
#include "support/ScratchFolder.hpp"

namespace orbenta {
namespace {

[[noreturn]] void log_to_a_file_and_show_it() {
  {
    // The block ends the folder's lifetime before _Exit, which runs no destructors.
    const test::ScratchFolder folder;
    const std::string path = folder.write("log", "an earlier run\n");
    State::init_logger(path, 3, true);
    logger().info("below the level");
    logger().warn("first");
    State::init_logger(folder / "ignored", -5, false);
    logger().trace("second");
    Logger::drain();
    std::cerr << std::ifstream(path).rdbuf();
  }
  std::_Exit(0);
}

// The sinks are chosen once, so this needs a fresh process.
TEST(LoggerDeathTest, KeepsItsFirstSinksAndTakesEachLevel) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(log_to_a_file_and_show_it(), testing::ExitedWithCode(0),
              "^[^\n]*orbenta. .warning. first\n[^\n]*trace. second\n$");
}

}  // namespace
}  // namespace orbenta
