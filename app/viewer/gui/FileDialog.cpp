/*
 * Asks the user for a path by running zenity as a child process and reading what it prints through
 * a pipe. Both public functions only add their own arguments and leave the rest to choose, which
 * starts the child, reads until the pipe closes, and then takes the exit status to tell a choice
 * from a cancel or a failure.
 */
#include "viewer/gui/FileDialog.hpp"

#include <fmt/format.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <system_error>

extern char** environ;  // NOLINT(readability-redundant-declaration): only glibc declares it.

namespace florvane::FileDialog {
namespace {

constexpr int status_cancelled = 1;

/// Starts a program, with no shell between, whose standard output goes to `output`. Returns an error number, or 0.
int spawn(std::vector<std::string> arguments, int output, pid_t& child) {
  // These pointers lead into the strings of `arguments`, which must stay unchanged until the spawn
  // returns. The list ends with a null pointer, as exec requires.
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Both actions run in the child, in this order: the pipe becomes its standard output, then the
  // spare descriptor is closed.
  posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, output);
  const int error = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return error;
}

std::string read_to_end(int input) {
  std::string text;
  std::array<char, 1024> chunk;
  while (true) {
    const ssize_t count = read(input, chunk.data(), chunk.size());
    if (count > 0) text.append(chunk.data(), count);
    // A count of 0 means that no writer is left. A read interrupted by a signal is tried again,
    // and any other error ends the text at what has arrived.
    if (count == 0 || (count < 0 && errno != EINTR)) return text;
  }
}

/// -1 if the child was killed.
int exit_status(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) continue;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string choose(std::vector<std::string> arguments, const std::string& default_path,
                   const std::vector<std::string>& patterns, const std::string& description) {
  arguments.insert(arguments.begin(), {"zenity", "--file-selection"});
  arguments.push_back("--filename=" + std::filesystem::absolute(default_path).lexically_normal().string());
  // With the description "Images" and the patterns *.png and *.jpg this gives
  // "--file-filter=Images | *.png *.jpg".
  arguments.push_back(
      fmt::format("--file-filter={}{}", description.empty() ? "" : description + " | ", fmt::join(patterns, " ")));

  std::array<int, 2> pipe_ends;
  if (pipe(pipe_ends.data()) != 0) throw std::system_error(errno, std::generic_category(), "Cannot open a dialog");
  pid_t child = 0;
  const int error = spawn(std::move(arguments), pipe_ends[1], child);
  // The parent's own write end must go before the read, which would otherwise never see the end of
  // the pipe. After a failed spawn it also makes the read return at once, with nothing.
  close(pipe_ends[1]);
  std::string path = read_to_end(pipe_ends[0]);
  close(pipe_ends[0]);
  if (error != 0) throw std::system_error(error, std::generic_category(), "File dialogs need the program zenity");

  const int status = exit_status(child);
  if (status == status_cancelled) return "";
  if (status != 0) throw std::runtime_error("The file dialog (zenity) failed");
  // Only the one newline that ends the output is dropped, so spaces in the path survive.
  if (path.ends_with('\n')) path.pop_back();
  return path;
}

}  // namespace

std::string openFileName(const std::string& default_path, const std::vector<std::string>& filter_patterns,
                         const std::string& filter_description) {
  return choose({"--title=Open File"}, default_path, filter_patterns, filter_description);
}

std::string saveFileName(const std::string& default_path, const std::vector<std::string>& filter_patterns,
                         const std::string& filter_description) {
  return choose({"--title=Save File", "--save", "--confirm-overwrite"}, default_path, filter_patterns,
                filter_description);
}

}  // namespace florvane::FileDialog
