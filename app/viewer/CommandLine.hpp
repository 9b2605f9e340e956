#pragma once

#include <string>

namespace florvane {

/// What the user asked for. The window takes only the image and the settings.
struct CommandLine {
  std::string image_path{};
  std::string settings_path{};  ///< Empty for the defaults.
  std::string scene_path{};     ///< Empty to start from the image alone.
  int begin = 0;                ///< With `end`, the phases to run: 1 detection, 2 lattice, 3 analysis.
  int end = 3;
  bool batch = false;
};

}  // namespace florvane
