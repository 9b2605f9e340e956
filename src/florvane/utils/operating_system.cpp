#include "florvane/utils/operating_system.hpp"

#ifdef _WIN32

#include <direct.h>
#include <io.h>
#include <process.h>

namespace florvane::os {

int make_folder(const char* path, unsigned int /*permissions*/) { return _mkdir(path); }

int flush_to_disk(std::FILE* file) { return std::fflush(file) == 0 ? _commit(_fileno(file)) : -1; }

long process_id() { return _getpid(); }

void lock(std::FILE* /*file*/) {}

bool is_abandoned(const char* /*path*/, long /*writer*/) { return false; }

void remove_in_handler(const char* path) { _unlink(path); }

}  // namespace florvane::os

#else

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace florvane::os {

int make_folder(const char* path, unsigned int permissions) { return mkdir(path, permissions); }

int flush_to_disk(std::FILE* file) {
  if (std::fflush(file) != 0) return -1;
  return fsync(fileno(file)) == 0 || errno == EINVAL || errno == ENOTSUP ? 0 : -1;
}

long process_id() { return getpid(); }

void lock(std::FILE* file) { flock(fileno(file), LOCK_EX | LOCK_NB); }

bool is_abandoned(const char* path, long writer) {
  // A process of another user still counts as running.
  if (writer <= 0 || kill(static_cast<pid_t>(writer), 0) == 0 || errno != ESRCH) return false;
  // The number may belong to a writer on another computer that shares the folder; its lock is seen here too.
  const int file = open(path, O_RDONLY | O_CLOEXEC);
  if (file < 0) return false;
  const bool is_unlocked = flock(file, LOCK_EX | LOCK_NB) == 0;
  close(file);
  return is_unlocked;
}

void remove_in_handler(const char* path) { unlink(path); }

}  // namespace florvane::os

#endif
