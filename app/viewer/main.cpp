#include <CLI/CLI.hpp>
#include <cstdlib>
#include <iostream>

#include "viewer/batch_run.hpp"

int main(int argc, char** argv) {
  florvane::CommandLine options;
  CLI::App parser{"florvane"};
  parser.add_option("input,-i,--input", options.image_path, "Input image.");
  parser.add_option("-s,--settings", options.settings_path, "Path to json settings");
  parser.add_option("-f,--file", options.scene_path, "Path to saved data for scene");
  parser.add_option("-b,--begin", options.begin, "From which phase to run the script");
  parser.add_option("-e,--end", options.end, "Until which phase to run the script");
  parser.add_flag("-c,--cmd", options.batch, "Run without GUI");
  CLI11_PARSE(parser, argc, argv);

  if (options.batch) return florvane::run_batch(options, *florvane::State::state());
  std::cerr << "The window is not available yet; use -c" << std::endl;
  return EXIT_FAILURE;
}
