#include <CLI/CLI.hpp>
#include <exception>
#include <iostream>

#include "florvane/utils/files.hpp"
#include "viewer/batch_run.hpp"
#include "viewer/window_run.hpp"

int main(int argc, char** argv) try {
  florvane::remove_unfinished_files_on_signals();
  florvane::CommandLine options;
  CLI::App parser{"florvane"};
  parser.add_option("input,-i,--input", options.image_path, "Input image.");
  parser.add_option("-s,--settings", options.settings_path, "Path to json settings");
  parser.add_option("-f,--file", options.scene_path, "Path to saved data for scene");
  parser.add_option("-b,--begin", options.begin, "From which phase to run the script");
  parser.add_option("-e,--end", options.end, "Until which phase to run the script");
  parser.add_flag("-c,--cmd", options.batch, "Run without GUI");
  CLI11_PARSE(parser, argc, argv);

  return options.batch ? florvane::run_batch(options, *florvane::State::state()) : florvane::run_window(options);
} catch (const std::exception& error) {
  // Both runs report their own failures; this is for what they cannot, such as running out of memory.
  std::cerr << error.what() << '\n';
  return 1;
}
