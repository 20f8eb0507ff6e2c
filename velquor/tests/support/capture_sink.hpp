#pragma once

// Test support: the application's "velquor" logger with a sink that keeps
// every event, as a caller of the library would register it.

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace velquor::testing_support {

struct Event {
  std::string logger;
  spdlog::level::level_enum level;
  std::string text;
};

class CaptureSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  /// The events so far, leaving the sink empty.
  std::vector<Event> take() {
    const std::lock_guard lock(mutex_);
    return std::exchange(events_, {});
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& message) override {
    // The views die with the message: keep copies.
    events_.push_back({std::string(message.logger_name.begin(), message.logger_name.end()), message.level,
                       std::string(message.payload.begin(), message.payload.end())});
  }
  void flush_() override {}

 private:
  std::vector<Event> events_;
};

/// The sink of the "velquor" logger at level debug, registered on the first
/// call, which must come before the library's first plan in the process;
/// emptied on every call.
inline CaptureSink& capture() {
  static const std::shared_ptr<CaptureSink> sink = [] {
    auto own = std::make_shared<CaptureSink>();
    auto logger = std::make_shared<spdlog::logger>("velquor", own);
    logger->set_level(spdlog::level::debug);
    spdlog::register_logger(logger);
    return own;
  }();
  sink->take();
  return *sink;
}

}  // namespace velquor::testing_support
