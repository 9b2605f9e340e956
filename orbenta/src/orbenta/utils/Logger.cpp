/*
 * Creates one asynchronous spdlog logger on first use and shares it between threads. Messages pass
 * through a queue to the thread pool, which writes them to the sinks. `drain` sends a marker
 * through that same queue and waits for it.
 */
#include "orbenta/utils/Logger.hpp"

#include <spdlog/async.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>

#include <memory>
#include <mutex>
#include <semaphore>
#include <vector>

namespace orbenta {
namespace {

constexpr std::size_t queue_length = 8192;

std::mutex creation_mutex;
std::shared_ptr<spdlog::async_logger> logger_;

std::shared_ptr<spdlog::details::thread_pool> writer_thread() {
  // A pool that the program has already set up is kept, with its own queue length and thread
  // count.
  if (!spdlog::thread_pool()) spdlog::init_thread_pool(queue_length, 1);
  return spdlog::thread_pool();
}

/// Signals when the writer thread gets to flushing it.
class Milestone : public spdlog::sinks::base_sink<spdlog::details::null_mutex> {
 public:
  void wait() { reached_.acquire(); }

 private:
  void sink_it_(const spdlog::details::log_msg&) override {}
  void flush_() override { reached_.release(); }

  // Starts at 0, so `wait` blocks until the flush, and returns at once if the flush came first.
  std::binary_semaphore reached_{0};
};

}  // namespace

void Logger::init(bool use_console, const std::string& filename, bool truncate) {
  const std::scoped_lock lock(creation_mutex);
  if (logger_) return;

  std::vector<spdlog::sink_ptr> sinks;
  if (use_console) sinks.push_back(std::make_shared<spdlog::sinks::stdout_color_sink_mt>());
  if (!filename.empty()) sinks.push_back(std::make_shared<spdlog::sinks::basic_file_sink_mt>(filename, truncate));
  // When the queue is full, `block` makes the caller wait instead of dropping messages.
  logger_ = std::make_shared<spdlog::async_logger>("orbenta", sinks.begin(), sinks.end(), writer_thread(),
                                                   spdlog::async_overflow_policy::block);
  spdlog::details::registry::instance().initialize_logger(logger_);
}

spdlog::logger& Logger::logger() {
  init(true, "", true);
  return *logger_;
}

void Logger::drain() {
  logger().flush();
  const auto milestone = std::make_shared<Milestone>();
  // Queued behind the earlier messages, so a single worker reaches it after them.
  std::make_shared<spdlog::async_logger>("drain", milestone, writer_thread())->flush();
  milestone->wait();
}

}  // namespace orbenta
