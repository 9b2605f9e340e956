#pragma once

#include <cstdio>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <system_error>

namespace florvane {

/// Whether `path` ends in `extension`, which is given in lower case, in any letter case: many microscopes write their
/// names in capitals.
bool has_extension(std::string_view path, std::string_view extension);

/// Where the results of an image go: its path up to the last dot. That would put those of "a/.png" over those of
/// "a.png", so an image with no name before its extension gets its whole path and ".results".
std::string output_folder(const std::string& image_path);

/// The scene file of such a folder.
std::string scene_path(const std::string& folder);

/// Creates `folder` unless it exists; not its parents. Throws std::runtime_error if there is no such folder afterwards.
void ensure_folder(const std::string& folder);

/// The json value that a file holds, with nothing after it but blanks. Throws std::runtime_error with the reason; the
/// caller names the file.
nlohmann::json read_json_file(const std::string& path);
/// The two halves of `read_json_file`, for a caller that looks at the text too: a file is read once, as a pipe can be.
std::string read_text_file(const std::string& path);
nlohmann::json parse_json(std::string_view text);

/// Writes a temporary file beside `path` and renames it, so that `path` is always whole: a full disk, a kill or a power
/// cut leaves either the earlier file or the new one. First removes the temporary files of `path` whose writers have
/// ended, but not those of saves still running. Throws std::runtime_error, which names the path.
void write_file(const std::string& path, std::string_view content);

/// Writes a file in pieces as `write_file` does at once: into a temporary file that `commit` renames. Dropped before
/// that, it removes the temporary file. Each call throws std::runtime_error, which names the path, and so does each
/// call after a failure: a writer that failed never renames its file.
/// `finish` brings the temporary file whole to the disk without renaming it, so that several files can be written in
/// full before any of them replaces its earlier version.
class FileWriter {
 public:
  explicit FileWriter(std::string path);
  ~FileWriter();
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;

  void write(std::string_view text);
  void finish();
  void commit();

 private:
  [[noreturn]] void fail(std::error_code error);
  void release();

  std::string path_, temporary_;
  std::FILE* file_ = nullptr;
  int slot_ = -1;  ///< Where a signal handler finds the temporary file, if anywhere.
  /// The first failure. The temporary file may then lack content, even once a later flush succeeds, so every later
  /// call fails with it too.
  std::error_code failure_;
};

/// Makes SIGINT and SIGTERM remove the files that `write_file` is writing before they end the process as they would.
void remove_unfinished_files_on_signals();

/// Removes the files that `write_file` is writing, and the folder of a `MadeFolder` if it is empty, for a signal
/// handler that ends the process.
void remove_unfinished_files();

/// While it lives, the signal handlers remove `folder`, which the caller has made, if it is empty by then.
class MadeFolder {
 public:
  explicit MadeFolder(const std::string& folder);
  ~MadeFolder();
  MadeFolder(const MadeFolder&) = delete;
  MadeFolder& operator=(const MadeFolder&) = delete;
};

}  // namespace florvane
