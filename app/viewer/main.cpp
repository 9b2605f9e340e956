#include <CLI/CLI.hpp>
#include <exception>
#include <iostream>

#include "florvane/utils/files.hpp"
#include "florvane/utils/library_aborts.hpp"
#include "viewer/CommandLine.hpp"
#include "viewer/batch_run.hpp"
#include "viewer/window_run.hpp"

int main(int argc, char** argv) try {
  florvane::remove_unfinished_files_on_signals();
  florvane::report_library_aborts();
  florvane::CommandLine options;
  const auto parser = florvane::command_line_parser(options);
  CLI11_PARSE(*parser, argc, argv);

  return options.batch ? florvane::run_batch(options, *florvane::State::state()) : florvane::run_window(options);
} catch (const std::exception& error) {
  // Both runs report their own failures; this is for what they cannot, such as running out of memory.
  std::cerr << error.what() << '\n';
  return 1;
}
