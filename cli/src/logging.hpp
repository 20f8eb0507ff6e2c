#pragma once

// The tool's logging: the library's "velquor" logger writes to standard
// error, never to standard output, where the data goes.

#include <string_view>

namespace velquor::cli {

/// Registers the "velquor" logger with a standard-error sink and applies
/// SPDLOG_LEVEL (e.g. `SPDLOG_LEVEL=velquor=debug`). Call before the first
/// library call.
void configure_logging();

/// Sets the logger's level by name (`debug`, `info`, ...); false for an unknown name.
bool set_log_level(std::string_view level);

}  // namespace velquor::cli
