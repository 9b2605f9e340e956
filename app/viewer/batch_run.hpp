#pragma once

#include "florvane/State.hpp"
#include "viewer/CommandLine.hpp"

namespace florvane {

/// Runs the selected phases without a window and writes the results into the image's output folder. Returns the
/// process's exit status.
///
/// A failure, which it reports on standard error, writes nothing: the files of an earlier run stay as they were.
int run_batch(const CommandLine& options, State& state);

}  // namespace florvane
