#include "florvane/utils/files.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <random>
#include <stdexcept>
#include <utility>

#include "florvane/utils/StringUtils.hpp"
#include "florvane/utils/operating_system.hpp"

namespace florvane {
namespace {

namespace fs = std::filesystem;

/// Where the parser stopped and why, in words that do not need its own: a file cut short, by a copy or a write that did
/// not end, stops it past its last character.
std::string parse_failure(const nlohmann::json::parse_error& error, std::string_view text) {
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return "it is empty";
  const std::string_view read = text.substr(0, std::min<std::size_t>(error.byte > 0 ? error.byte - 1 : 0, text.size()));
  const auto line = std::ranges::count(read, '\n') + 1;
  const auto last_break = read.rfind('\n');
  const std::size_t column = read.size() - (last_break == std::string_view::npos ? 0 : last_break + 1) + 1;
  if (error.byte > text.size())
    return fmt::format("it ends in the middle of its JSON, at line {}: the file was cut short", line);
  // The parser's own reason, after the place, which it gives too.
  const std::string_view what = error.what();
  const auto reason = what.find(": ");
  return fmt::format("it is not valid JSON at line {}, column {}{}", line, column,
                     reason == std::string_view::npos ? std::string_view() : what.substr(reason));
}

/// Streams do not say why they failed, but the system call beneath them did.
std::error_code last_system_error() { return {errno != 0 ? errno : EIO, std::generic_category()}; }

/// Copying and writing json recurse, so a file of nothing but brackets would overflow the stack.
bool is_deeper_than(const nlohmann::json& value, int levels) {
  if (!value.is_structured()) return false;
  return levels == 0 || std::any_of(value.begin(), value.end(),
                                    [&](const auto& member) { return is_deeper_than(member, levels - 1); });
}

/// A file being written, for a signal handler to remove. The writer writes the name only while the slot is `writing`,
/// and the handler reads it only once it has turned the slot from `published` to `removing`, which the writer never
/// undoes: neither ever meets the other half-way, and the handler neither allocates nor frees.
struct UnfinishedFile {
  enum State : int { empty, writing, published, removing };
  std::atomic<int> state{empty};
  std::array<char, 4096> path{};
};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler may only use lock-free atomics");

std::array<UnfinishedFile, 16> unfinished_files;
UnfinishedFile made_folder;  ///< Emptied by the removal of the files, and so removed after them.

extern "C" void remove_unfinished_files_and_stop(int signal) {
  remove_unfinished_files();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

/// Writes `name` into a slot that the caller holds in `writing`, and publishes it. False if it does not fit.
bool publish(UnfinishedFile& slot, const std::string& name) {
  const bool fits = name.size() < slot.path.size();
  if (fits) *std::copy(name.begin(), name.end(), slot.path.begin()) = '\0';
  slot.state.store(fits ? UnfinishedFile::published : UnfinishedFile::empty);
  return fits;
}

/// The slot that now holds `name`, or -1 if there is none free or the name is too long.
int take_slot(const std::string& name) {
  for (int i = 0; i < std::ssize(unfinished_files); ++i) {
    int expected = UnfinishedFile::empty;
    if (unfinished_files[i].state.compare_exchange_strong(expected, UnfinishedFile::writing))
      return publish(unfinished_files[i], name) ? i : -1;
  }
  return -1;
}

void free_slot(int i) {
  int expected = UnfinishedFile::published;
  if (i >= 0) unfinished_files[i].state.compare_exchange_strong(expected, UnfinishedFile::empty);
}

/// The temporary file beside `path` of this process: `path.<process>.<random>`, to which ".tmp" is added. The random
/// part keeps apart two saves of one process.
std::string temporary_stem(const std::string& path) {
  return fmt::format("{}.{}.{:08x}", path, os::process_id(), std::random_device()());
}

/// The process that writes or wrote a temporary file of `path`; 0 for a file of an earlier version, which had no
/// number, and -1 for one that is not such a file.
long writer_of(const std::string& name, const std::string& path) {
  const auto is_hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
  const auto is_digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
  if (!name.starts_with(path + '.') || !name.ends_with(".tmp")) return -1;
  const std::string middle = name.substr(path.size() + 1, name.size() - path.size() - 5);
  const std::size_t dot = middle.find('.');
  const std::string random = dot == std::string::npos ? middle : middle.substr(dot + 1);
  const std::string process = dot == std::string::npos ? "0" : middle.substr(0, dot);
  if (random.size() != 8 || !std::ranges::all_of(random, is_hex)) return -1;
  if (process.empty() || process.size() > 9 || !std::ranges::all_of(process, is_digit)) return -1;
  return std::stol(process);
}

/// Removes the temporary files of `path` that killed saves left. An earlier version wrote no number into the name, so
/// one of those is taken for abandoned once it has not changed for a while and nobody holds a lock on it. The name of
/// a save that could not take its lock ends in ".unlocked.tmp", which is never taken for such a file.
void remove_abandoned_files(const std::string& path) {
  constexpr auto longest_save = std::chrono::minutes(10);
  const fs::path target(path);
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::error_code error;
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    const long writer = writer_of(name, target.filename().string());
    const std::string file = (folder / name).string();
    std::error_code ignored;
    const bool is_old = fs::file_time_type::clock::now() - fs::last_write_time(file, ignored) > longest_save;
    if ((writer > 0 || (writer == 0 && is_old)) && os::is_abandoned(file.c_str(), writer)) fs::remove(file, ignored);
  }
}

}  // namespace

bool has_extension(std::string_view path, std::string_view extension) {
  return path.size() >= extension.size() && std::ranges::equal(path.substr(path.size() - extension.size()), extension,
                                                               {}, [](unsigned char c) { return std::tolower(c); });
}

std::string output_folder(const std::string& image_path) {
  const std::string folder = image_path.substr(0, image_path.rfind('.'));
  const fs::path name = fs::path(folder).filename();
  return name.empty() || name == "." || name == ".." ? image_path + ".results" : folder;
}

std::string scene_path(const std::string& folder) { return folder + "/all.json"; }

void ensure_folder(const std::string& folder) {
  if (StringUtils::florvane_mkdir(folder) == 0) return;
  const std::error_code reason = last_system_error();
  if (std::error_code ignored; !fs::is_directory(folder, ignored))
    throw std::runtime_error("Cannot create the folder " + folder + ": " + reason.message());
}

std::string read_text_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error(last_system_error().message());
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

nlohmann::json parse_json(std::string_view text) {
  try {
    // Unlike reading with >>, parsing refuses text after the value.
    nlohmann::json value = nlohmann::json::parse(text);
    if (is_deeper_than(value, 100)) throw std::runtime_error("it is nested too deeply");
    return value;
  } catch (const nlohmann::json::parse_error& error) {
    throw std::runtime_error(parse_failure(error, text));
  } catch (const nlohmann::json::exception& error) {
    throw std::runtime_error(error.what());
  }
}

nlohmann::json read_json_file(const std::string& path) { return parse_json(read_text_file(path)); }

void remove_unfinished_files() {
  for (UnfinishedFile& slot : unfinished_files) {
    int expected = UnfinishedFile::published;
    if (slot.state.compare_exchange_strong(expected, UnfinishedFile::removing)) os::remove_in_handler(slot.path.data());
  }
  int expected = UnfinishedFile::published;
  if (made_folder.state.compare_exchange_strong(expected, UnfinishedFile::removing))
    os::remove_folder_in_handler(made_folder.path.data());
}

MadeFolder::MadeFolder(const std::string& folder) {
  int expected = UnfinishedFile::empty;
  if (made_folder.state.compare_exchange_strong(expected, UnfinishedFile::writing)) publish(made_folder, folder);
}

MadeFolder::~MadeFolder() {
  int expected = UnfinishedFile::published;
  made_folder.state.compare_exchange_strong(expected, UnfinishedFile::empty);
}

void remove_unfinished_files_on_signals() {
  for (const int signal : {SIGINT, SIGTERM}) std::signal(signal, remove_unfinished_files_and_stop);
}

FileWriter::FileWriter(std::string path) : path_(std::move(path)) {
  remove_abandoned_files(path_);
  const std::string stem = temporary_stem(path_);
  temporary_ = stem + ".tmp";
  slot_ = take_slot(temporary_);
  file_ = std::fopen(temporary_.c_str(), "wbx");
  if (!file_) {
    const std::error_code error = last_system_error();
    release();
    fail(error);
  }
  // Without its lock the file could be taken for abandoned while it is written, on another computer that shares the
  // folder, so its name tells that it never may be.
  if (os::lock(file_) != 0) {
    // A signal handler removes both names while the file changes from one to the other, so that neither is left.
    const std::string unlocked = stem + ".unlocked.tmp";
    const int next = take_slot(unlocked);
    if (std::rename(temporary_.c_str(), unlocked.c_str()) == 0) {
      temporary_ = unlocked;
      free_slot(std::exchange(slot_, next));
      if (slot_ < 0) slot_ = take_slot(temporary_);
    } else {
      free_slot(next);
    }
  }
}

FileWriter::~FileWriter() {
  if (file_) std::fclose(file_);
  std::error_code ignored;
  if (!temporary_.empty()) fs::remove(temporary_, ignored);
  release();
}

void FileWriter::release() { free_slot(std::exchange(slot_, -1)); }

void FileWriter::write(std::string_view text) {
  if (failure_) fail(failure_);
  if (!file_) fail(std::make_error_code(std::errc::bad_file_descriptor));
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) fail(last_system_error());
}

void FileWriter::finish() {
  if (failure_) fail(failure_);
  if (!file_) return;
  // Without the flush, a power cut could keep the rename and lose the content.
  std::error_code error;
  if (os::flush_to_disk(file_) != 0) error = last_system_error();
  if (std::fclose(std::exchange(file_, nullptr)) != 0 && !error) error = last_system_error();
  if (error) fail(error);
}

void FileWriter::commit() {
  finish();
  std::error_code error;
  fs::rename(temporary_, path_, error);
  if (error) fail(error);
  release();
  temporary_.clear();
}

void FileWriter::fail(std::error_code error) {
  failure_ = error;
  throw std::runtime_error("Cannot write " + path_ + ": " + error.message());
}

void write_file(const std::string& path, std::string_view content) {
  FileWriter file(path);
  file.write(content);
  file.commit();
}

}  // namespace florvane
