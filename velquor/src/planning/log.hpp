#pragma once

// The library's logger. spdlog stays out of the public headers: callers see
// only a logger named "velquor" in spdlog's registry.

#include <spdlog/logger.h>

namespace velquor::detail {

/// Looks the logger up or creates it; called once, by `logger`.
spdlog::logger& find_or_create_logger();

/// The "velquor" logger, looked up once: the application's own if it
/// registered one first, else a logger without sinks that takes the global
/// level. The library never adds sinks or replaces loggers. Inline, so that a
/// planner's level check costs no call.
inline spdlog::logger& logger() {
  static spdlog::logger& instance = find_or_create_logger();
  return instance;
}

}  // namespace velquor::detail
