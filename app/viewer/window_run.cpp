#include "viewer/window_run.hpp"

#include <cstdlib>
#include <iostream>

#include "viewer/gui/UIState.hpp"

namespace florvane {

int run_window(const CommandLine& options) {
  UIState& ui = *UIState::ui_state();
  try {
    ui.initialize();
    ui.state.load_settings(options.settings_path);
    ui.phase_0();
    if (!options.image_path.empty()) ui.load_image(options.image_path);
    ui.launch();
    return EXIT_SUCCESS;
  } catch (const render::NoWindow& error) {
    std::cerr << error.what() << "\nUse -c to run without a window." << std::endl;
  } catch (const std::exception& error) {
    std::cerr << error.what() << std::endl;
  }
  return EXIT_FAILURE;
}

}  // namespace florvane
