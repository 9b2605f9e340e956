/*
 * Switches the display to suit a phase, by a table with one column per phase.
 */
#include "viewer/gui/DisplayOptions.hpp"

#include <string_view>
#include <utility>

namespace florvane {

void DisplayOptions::apply_preset(int phase) {
  // One character per phase: + on, - off, . as it is.
  const std::pair<std::string_view, bool&> presets[] = {
      {"--++.", show_mesh},        {"----.", show_hull},     {"-++-.", show_points},
      {"---+.", show_mesh_fill},   {"-+++.", show_image},    {"---+-", show_matching},
      {"----.", show_bad_regions}, {"----.", color_code},    {"----.", show_selected_region},
      {"----.", view_3d},          {"----+", show_traction},
  };
  // Phase 2 reads the third character: '+' turns show_mesh on, '-' turns show_hull off. The phase
  // must be 0 to 4, as each pattern has five characters.
  for (const auto& [by_phase, flag] : presets)
    if (by_phase[phase] != '.') flag = by_phase[phase] == '+';
  if (phase == 2) displacement_blend = 0;
}

}  // namespace florvane
