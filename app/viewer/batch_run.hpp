#pragma once

#include "florvane/State.hpp"
#include "viewer/CommandLine.hpp"

namespace florvane {

/// Runs the selected phases without a window and writes the results into the image's output folder. Returns the
/// process's exit status.
///
/// After a failure, which it reports on standard error, the results of the last phase that this run completed are
/// written; if it completed none, nothing is.
int run_batch(const CommandLine& options, State& state);

}  // namespace florvane
