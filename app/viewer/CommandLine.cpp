/*
 * Describes the viewer's options to CLI11 and ties each to a field of the caller's CommandLine.
 * The fields are written when the returned parser parses, not here, through references to that
 * object.
 */
#include "viewer/CommandLine.hpp"

#include <CLI/CLI.hpp>

namespace florvane {

namespace {

/// An empty path would otherwise read as none given: the defaults, or no scene, without a word.
const CLI::Validator names_a_file(
    [](const std::string& path) { return path.empty() ? std::string("an empty path names no file") : std::string(); },
    "PATH");

}  // namespace

std::unique_ptr<CLI::App> command_line_parser(CommandLine& options) {
  auto parser =
      std::make_unique<CLI::App>("viewer: the traction forces under a cell, from one image of a lattice of markers");
  // The name without dashes also takes the image as a plain argument, so `cell.png` and `-i
  // cell.png` fill the same field.
  parser->add_option("input,-i,--input", options.image_path, "Input image.")->check(names_a_file);
  parser->add_option("-s,--settings", options.settings_path, "Path to json settings")->check(names_a_file);
  parser->add_option("-f,--file", options.scene_path, "Path to saved data for scene")->check(names_a_file);
  // No range is checked here: check_phases does that in a batch run.
  parser->add_option("-b,--begin", options.begin, "From which phase to run the script");
  parser->add_option("-e,--end", options.end, "Until which phase to run the script");
  parser->add_flag("-c,--cmd", options.batch, "Run without GUI");
  parser->add_flag("--refusals-as-warnings", options.refusals_as_warnings,
                   "Take each refusal of the image's judgements as a warning, which all.json keeps and all.svg draws "
                   "at its place, and go on");
  return parser;
}

}  // namespace florvane
