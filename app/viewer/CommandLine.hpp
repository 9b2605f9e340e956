#pragma once

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

namespace CLI {
class App;
}

namespace florvane {

/// What the user asked for. The window takes the image, the settings and the scene.
struct CommandLine {
  std::string image_path{};
  std::string settings_path{};  ///< Empty for the defaults.
  std::string scene_path{};     ///< Empty to start from the image alone.
  /// With `end`, the phases to run: 1 detection, 2 lattice, 3 analysis. A begin of 4 runs none, which rewrites the
  /// scene. Without either, phases 1 to 3 run.
  std::optional<int> begin{};
  std::optional<int> end{};
  bool batch = false;
  /// Sets `Settings::refusals_as_warnings` over what the settings say.
  bool refusals_as_warnings = false;

  int first_phase() const { return begin.value_or(1); }
  /// The last phase, or one less than the first when none is selected.
  int last_phase() const { return end.value_or(std::max(3, first_phase())); }
};

/// The parser of `argv`, which fills `options`. They must outlive it.
std::unique_ptr<CLI::App> command_line_parser(CommandLine& options);

}  // namespace florvane
