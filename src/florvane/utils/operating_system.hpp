#pragma once

#include <cstdio>

/// What the standard library cannot do. Each call returns 0, or -1 with `errno` set.
namespace florvane::os {

/// Windows ignores the permissions.
int make_folder(const char* path, unsigned int permissions);

/// Returns once the disk holds all that was written to `file`, or the file system has no way to see to that.
int flush_to_disk(std::FILE* file);

/// This process's number.
long process_id();

/// Takes a lock on `file`, open for writing, that ends with the process, for `is_abandoned` to see, where the file
/// system has such locks.
int lock(std::FILE* file);

/// Whether the file at `path` was left by a writer that has ended: it is a regular file of this user, not a link to
/// one, process `writer` is not running (unless `writer` is 0: not known) and no process holds a lock on the file.
/// False where this cannot be told. Never waits, and opens nothing but such a file.
bool is_abandoned(const char* path, long writer);

/// Removes a file, and may be called by a signal handler.
void remove_in_handler(const char* path);

/// Removes a folder if it is empty, and may be called by a signal handler.
void remove_folder_in_handler(const char* path);

/// Writes `text` to the standard error, and may be called by a signal handler.
void write_in_handler(const char* text);

}  // namespace florvane::os
