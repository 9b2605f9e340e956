#include "florvane/utils/library_aborts.hpp"

#include <atomic>
#include <csignal>
#include <cstdlib>

#include "florvane/utils/files.hpp"
#include "florvane/utils/operating_system.hpp"

namespace florvane {
namespace {

// One for the whole process: the thread that aborts may be a worker of the step, not the thread that named it.
std::atomic<const Step*> step_under_way{nullptr};
static_assert(std::atomic<const Step*>::is_always_lock_free, "a signal handler may only use lock-free atomics");

extern "C" void report_abort_and_stop(int /*signal*/) {
  const Step* step = step_under_way.load();
  os::write_in_handler("\nThe program was stopped: ");
  os::write_in_handler(step ? step->failure : "a library that it calls failed");
  os::write_in_handler(", with the message above. ");
  if (step) {
    os::write_in_handler("Try ");
    os::write_in_handler(step->remedy);
    os::write_in_handler(". ");
  }
  remove_unfinished_files();
  os::write_in_handler("The files being written were removed, and the earlier ones kept.\n");
  std::_Exit(EXIT_FAILURE);
}

}  // namespace

StepUnderWay::StepUnderWay(const Step& step) : outer_(step_under_way.exchange(&step)) {}

StepUnderWay::~StepUnderWay() { step_under_way.store(outer_); }

void report_library_aborts() { std::signal(SIGABRT, report_abort_and_stop); }

}  // namespace florvane
