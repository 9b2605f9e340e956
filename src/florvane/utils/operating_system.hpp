#pragma once

#include <cstdio>

/// What the standard library cannot do. Each call returns 0, or -1 with `errno` set.
namespace florvane::os {

/// Windows ignores the permissions.
int make_folder(const char* path, unsigned int permissions);

/// Returns once the disk holds all that was written to `file`, or the file system has no way to see to that.
int flush_to_disk(std::FILE* file);

}  // namespace florvane::os
