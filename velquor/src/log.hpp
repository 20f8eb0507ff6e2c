#pragma once

// The library's logger. spdlog stays out of the public headers: callers see
// only a logger named "velquor" in spdlog's registry.

#include <spdlog/logger.h>

namespace velquor::detail {

/// The "velquor" logger, looked up once: the application's own if it
/// registered one first, else a logger without sinks that takes the global
/// level. The library never adds sinks or replaces loggers.
spdlog::logger& logger();

}  // namespace velquor::detail
