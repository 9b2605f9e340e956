#include "florvane/utils/files.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <stdexcept>

#include "florvane/utils/StringUtils.hpp"
#include "florvane/utils/operating_system.hpp"

namespace florvane {
namespace {

namespace fs = std::filesystem;

/// Streams do not say why they failed, but the system call beneath them did.
std::error_code last_system_error() { return {errno != 0 ? errno : EIO, std::generic_category()}; }

/// Copying and writing json recurse, so a file of nothing but brackets would overflow the stack.
bool is_deeper_than(const nlohmann::json& value, int levels) {
  if (!value.is_structured()) return false;
  return levels == 0 || std::any_of(value.begin(), value.end(),
                                    [&](const auto& member) { return is_deeper_than(member, levels - 1); });
}

/// Without the flush, a power cut could keep the rename that follows and lose the content.
std::error_code write_to_disk(const std::string& path, std::string_view content) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return last_system_error();
  std::error_code error;
  if (std::fwrite(content.data(), 1, content.size(), file) != content.size() || os::flush_to_disk(file) != 0)
    error = last_system_error();
  if (std::fclose(file) != 0 && !error) error = last_system_error();
  return error;
}

}  // namespace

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

nlohmann::json read_json_file(const std::string& path) {
  std::ifstream file(path);
  if (!file) throw std::runtime_error(last_system_error().message());
  try {
    // Unlike reading with >>, parsing refuses text after the value.
    nlohmann::json value = nlohmann::json::parse(file);
    if (is_deeper_than(value, 100)) throw std::runtime_error("it is nested too deeply");
    return value;
  } catch (const nlohmann::json::exception& error) {
    throw std::runtime_error(error.what());
  }
}

void write_file(const std::string& path, std::string_view content) {
  // The name is random so that two runs on one image cannot write into the same file.
  const std::string temporary = fmt::format("{}.{:08x}.tmp", path, std::random_device()());
  std::error_code error = write_to_disk(temporary, content);
  if (!error) fs::rename(temporary, path, error);
  if (!error) return;

  std::error_code ignored;
  fs::remove(temporary, ignored);
  throw std::runtime_error("Cannot write " + path + ": " + error.message());
}

}  // namespace florvane
