#include "florvane/utils/operating_system.hpp"

#ifdef _WIN32

#include <direct.h>
#include <io.h>

namespace florvane::os {

int make_folder(const char* path, unsigned int /*permissions*/) { return _mkdir(path); }

int flush_to_disk(std::FILE* file) { return std::fflush(file) == 0 ? _commit(_fileno(file)) : -1; }

}  // namespace florvane::os

#else

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace florvane::os {

int make_folder(const char* path, unsigned int permissions) { return mkdir(path, permissions); }

int flush_to_disk(std::FILE* file) {
  if (std::fflush(file) != 0) return -1;
  return fsync(fileno(file)) == 0 || errno == EINVAL || errno == ENOTSUP ? 0 : -1;
}

}  // namespace florvane::os

#endif
