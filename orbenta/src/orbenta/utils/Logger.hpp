#pragma once

#include <spdlog/logger.h>

#include <string>

namespace orbenta {

/// The library's one logger, "orbenta". Any thread may log; a worker thread does the writing.
class Logger {
 public:
  /// Creates the logger, with a colour console sink, a file sink (unless `filename` is empty), both or neither.
  /// Once it exists, further calls change nothing. Throws spdlog's exception when the file cannot be opened.
  static void init(bool use_console, const std::string& filename, bool truncate);

  /// The logger, created for the console if `init` has not run.
  static spdlog::logger& logger();

  /// Waits until every message logged so far is written, so that what the caller prints next comes after them.
  static void drain();
};

inline spdlog::logger& logger() { return Logger::logger(); }

}  // namespace orbenta
