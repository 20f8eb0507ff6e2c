#pragma once

// `velquor timeline [FILE] -o OUT`: draws an exchange (a description, a
// composed exchange or programs) as one self-contained HTML page, an SVG or
// a trace in the Trace Event Format.

#include <velquor/planning.hpp>

#include <CLI/CLI.hpp>

#include <string>

namespace velquor::cli {

/// The options of `timeline`, filled by the parser.
struct TimelineCommand {
  std::string file;             ///< empty or `-`: standard input
  std::string output;           ///< `-`: standard output
  std::string format = "html";  ///< html, svg or trace
  bool all_tiles = false;       ///< show idle tiles too
  bool quiet = false;           ///< no progress line
  CLI::App* command = nullptr;
};

/// Adds the `timeline` subcommand to `app`, its values landing in `options`.
void add_timeline_command(CLI::App& app, TimelineCommand& options);

/// Runs `timeline` once parsed; returns the exit status.
[[nodiscard]] int run_timeline(const TimelineCommand& options, const Topology& topology);

}  // namespace velquor::cli
