#pragma once

// The tool's exit statuses, the same for every command.

namespace velquor::cli {

/// Done (for `verify`: the exchange is clean).
inline constexpr int EXIT_DONE = 0;
/// The library refused the input (a plan, a program, an exchange; for
/// `verify`: findings).
inline constexpr int EXIT_REJECTED = 1;
/// Usage: an unknown command or option, a missing argument, a number that is
/// not one or does not fit its type, unreadable or malformed input.
inline constexpr int EXIT_USAGE = 2;
/// The output could not be written.
inline constexpr int EXIT_OUTPUT = 3;

}  // namespace velquor::cli
