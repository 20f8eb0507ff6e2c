#pragma once

// `velquor verify [FILE] [--expect EXCHANGE]`: reads finished programs and
// reports whether every receive has its send on the right cycle.

#include <velquor/planning.hpp>

#include <iosfwd>
#include <string>
#include <string_view>

namespace CLI {
class App;
}

namespace velquor::cli {

/// The `verify` subcommand and its options.
class VerifyCommand {
 public:
  /// Adds the subcommand to `app`; this object must outlive the parse.
  explicit VerifyCommand(CLI::App& app);

  /// The subcommand, for help and for naming its options.
  [[nodiscard]] CLI::App& command() const { return *command_; }

  /// True when the command line chose `verify`.
  [[nodiscard]] bool parsed() const;

  /// Verifies and prints the report in `format` (`text` or `json`). Returns
  /// the exit status: 0 clean, 1 findings, 2 unreadable input, 3 output failure.
  [[nodiscard]] int run(std::string_view format, const Topology& topology) const;

  /// `run` with explicit streams; `input` is read when no file is named.
  [[nodiscard]] int run(std::string_view format, const Topology& topology, std::istream& input, std::ostream& out,
                        std::ostream& err) const;

 private:
  CLI::App* command_;
  std::string file_;
  std::string expect_;
};

}  // namespace velquor::cli
