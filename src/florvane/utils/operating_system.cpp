#include "florvane/utils/operating_system.hpp"

#include <cstring>

#ifdef _WIN32

#include <direct.h>
#include <io.h>
#include <process.h>

namespace florvane::os {

int make_folder(const char* path, unsigned int /*permissions*/) { return _mkdir(path); }

int flush_to_disk(std::FILE* file) { return std::fflush(file) == 0 ? _commit(_fileno(file)) : -1; }

long process_id() { return _getpid(); }

// Nothing is taken for abandoned here, so there is nothing to tell.
int lock(std::FILE* /*file*/) { return 0; }

bool is_abandoned(const char* /*path*/, long /*writer*/) { return false; }

void remove_in_handler(const char* path) { _unlink(path); }

void remove_folder_in_handler(const char* path) { _rmdir(path); }

void write_in_handler(const char* text) { _write(2, text, static_cast<unsigned int>(std::strlen(text))); }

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

int lock(std::FILE* file) { return flock(fileno(file), LOCK_EX | LOCK_NB); }

bool is_abandoned(const char* path, long writer) {
  // A process of another user still counts as running.
  if (writer < 0 || (writer > 0 && (kill(static_cast<pid_t>(writer), 0) == 0 || errno != ESRCH))) return false;
  // Opening a pipe would wait for a writer, and a device or another's file is none of ours.
  struct stat named {};
  if (lstat(path, &named) != 0 || !S_ISREG(named.st_mode) || named.st_uid != geteuid()) return false;
  // Not following a link and not waiting keep the open itself safe should the entry have been replaced since.
  const int file = open(path, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (file < 0) return false;
  struct stat opened {};
  const bool is_same = fstat(file, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == geteuid() &&
                       opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
  // The number may belong to a writer on another computer that shares the folder; its lock is seen here too. Over a
  // network file system an exclusive lock needs a file open for writing: on a read-only one it would always fail.
  const bool is_unlocked = is_same && flock(file, LOCK_EX | LOCK_NB) == 0;
  close(file);
  return is_unlocked;
}

void remove_in_handler(const char* path) { unlink(path); }

void remove_folder_in_handler(const char* path) { rmdir(path); }

void write_in_handler(const char* text) {
  for (std::size_t left = std::strlen(text); left > 0;) {
    const ssize_t written = write(STDERR_FILENO, text, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text += written;
    left -= static_cast<std::size_t>(written);
  }
}

}  // namespace florvane::os

#endif
