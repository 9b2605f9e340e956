#pragma once

// TetGen, and other libraries that check themselves with assert, abort the process where they could have thrown. The
// handler here is the last line of defence: it names the step under way and what to try, removes the files being
// written, and ends the process with EXIT_FAILURE.

namespace florvane {

/// A step of the pipeline as such a message names it. Both are literals, which a signal handler can print.
struct Step {
  const char* failure;  ///< What failed, as "the mesher failed while building the slab".
  const char* remedy;   ///< What to try, naming the settings' keys.
};

/// Names `step` to the handler while it lives. Steps nest, and the innermost is named.
class StepUnderWay {
 public:
  explicit StepUnderWay(const Step& step);
  ~StepUnderWay();
  StepUnderWay(const StepUnderWay&) = delete;
  StepUnderWay& operator=(const StepUnderWay&) = delete;

 private:
  const Step* outer_;
};

/// Makes SIGABRT print, after the library's own message, the step under way and what to try, and remove the files
/// that are being written, before the process ends with EXIT_FAILURE.
void report_library_aborts();

}  // namespace florvane
