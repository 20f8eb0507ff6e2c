#pragma once

// The tool's exit statuses, the same for every command.

#include <velquor/exchange.hpp>

namespace velquor::cli {

/// Done (for `verify`: no findings; for `timeline`: the picture written,
/// findings or not).
inline constexpr int EXIT_DONE = 0;
/// A readable input that the library refuses (a plan's error, a refused
/// description), or findings reported by `verify`.
inline constexpr int EXIT_REJECTED = 1;
/// Usage (an unknown command or option, a missing or malformed argument, an
/// SVG asked for more roles than it draws), or an input that cannot be read
/// as its document.
inline constexpr int EXIT_USAGE = 2;
/// The output could not be written. A closed pipe is not this status: the
/// tool ends by `SIGPIPE`, quietly, as other command-line tools do.
inline constexpr int EXIT_OUTPUT = 3;

/// A description that is not JSON of its form cannot be read; one that is
/// (a repeated name, an `after` naming no transfer) is refused.
[[nodiscard]] inline int status_of(const DescriptionError& error) {
  return error.kind == DescriptionErrorKind::Refused ? EXIT_REJECTED : EXIT_USAGE;
}

}  // namespace velquor::cli
