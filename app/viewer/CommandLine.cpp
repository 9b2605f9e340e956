#include "viewer/CommandLine.hpp"

#include <CLI/CLI.hpp>

namespace florvane {

std::unique_ptr<CLI::App> command_line_parser(CommandLine& options) {
  auto parser =
      std::make_unique<CLI::App>("viewer: the traction forces under a cell, from one image of a lattice of markers");
  parser->add_option("input,-i,--input", options.image_path, "Input image.");
  parser->add_option("-s,--settings", options.settings_path, "Path to json settings");
  parser->add_option("-f,--file", options.scene_path, "Path to saved data for scene");
  parser->add_option("-b,--begin", options.begin, "From which phase to run the script");
  parser->add_option("-e,--end", options.end, "Until which phase to run the script");
  parser->add_flag("-c,--cmd", options.batch, "Run without GUI");
  return parser;
}

}  // namespace florvane
