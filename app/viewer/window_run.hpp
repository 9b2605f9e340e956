#pragma once

#include "viewer/CommandLine.hpp"

namespace florvane {

/// Opens the window on the image, if one is given, and returns the process's exit status once it is closed. Bad
/// settings or the lack of a display are reported on standard error.
int run_window(const CommandLine& options);

}  // namespace florvane
