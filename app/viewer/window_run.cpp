/*
 * Fills the window's state from the command line and then runs the window, turning standard
 * exceptions from start-up or from the running window into a message on standard error and a
 * failing exit status.
 */
#include "viewer/window_run.hpp"

#include <cstdlib>
#include <iostream>

#include "viewer/gui/UIState.hpp"

namespace florvane {

void open_at_start(UIState& ui, const CommandLine& options) {
  ui.state.load_settings(options.settings_path);
  ui.phase_0();
  if (!options.image_path.empty()) ui.load_image(options.image_path);
  // A scene that cannot be loaded is shown as an error, over the image.
  if (!options.scene_path.empty()) ui.load(options.scene_path);
}

int run_window(const CommandLine& options) {
  UIState& ui = *UIState::ui_state();
  try {
    ui.initialize();
    open_at_start(ui, options);
    ui.launch();
    return EXIT_SUCCESS;
  } catch (const render::NoWindow& error) {
    std::cerr << error.what() << "\nUse -c to run without a window." << std::endl;
  } catch (const std::exception& error) {
    std::cerr << error.what() << std::endl;
  }
  // Both handlers fall through to here; success returns inside the try.
  return EXIT_FAILURE;
}

}  // namespace florvane
