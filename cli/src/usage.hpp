#pragma once

// Usage errors and help, and the words the parser would not name: commands
// and options that do not exist, with the nearest known one, and `help`.
// The command line is checked for these before CLI11 parses it, since CLI11
// reports a missing argument or a missing command first.

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <vector>

namespace velquor::cli {

/// A command of the tool: its name, its CLI11 app and every option it takes.
struct Known {
  std::string name;
  CLI::App* app;
  std::vector<std::string> options;
};

/// The help of the tool or of one command, its usage line naming both.
[[nodiscard]] std::string help_of(const CLI::App& app);

/// The line under a usage error: where the help of `app` is
/// (`run 'velquor p2p --help' for its usage`).
[[nodiscard]] std::string usage_hint(const CLI::App& app);

/// Prints `error: REASON` and the line of `usage_hint` on standard error;
/// returns the usage exit status.
int usage_error(const std::string& reason, const CLI::App& app);

/// Every option name of `app`, long and short, with its dashes.
[[nodiscard]] std::vector<std::string> option_names(const CLI::App& app);

/// An exit status when the command line `args` (without the program name)
/// is settled before parsing: help printed, or an unknown command or option,
/// or no command at all. Nothing when CLI11 is to parse it.
[[nodiscard]] std::optional<int> precheck(const std::vector<std::string>& args, CLI::App& app,
                                          const std::vector<Known>& commands);

}  // namespace velquor::cli
