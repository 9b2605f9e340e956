#pragma once

#include <string>
#include <vector>

/// File choosers, shown by the program `zenity` on the PATH. Each blocks until it is closed, and returns the chosen
/// path or, if cancelled, an empty string. They throw std::runtime_error if that program cannot be run.
namespace florvane::FileDialog {

std::string openFileName(const std::string& default_path, const std::vector<std::string>& filter_patterns,
                         const std::string& filter_description = "");

std::string saveFileName(const std::string& default_path, const std::vector<std::string>& filter_patterns,
                         const std::string& filter_description = "");

}  // namespace florvane::FileDialog
