#pragma once

#include "viewer/CommandLine.hpp"

namespace florvane {

class UIState;

/// Loads the settings, the image and the scene of the command line into a window that is not yet on screen. Throws if
/// the settings cannot be loaded; the window shows what else fails.
void open_at_start(UIState& ui, const CommandLine& options);

/// Opens the window on the image and the scene of `-f`, if they are given, and returns the process's exit status once
/// it is closed. Bad settings or the lack of a display are reported on standard error.
int run_window(const CommandLine& options);

}  // namespace florvane
