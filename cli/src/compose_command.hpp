#pragma once

// `velquor compose [FILE]`: composes the exchange a description asks for and
// prints its schedule, or with `--format json` the composed document that
// `velquor verify` reads.

#include <velquor/composing.hpp>
#include <velquor/planning.hpp>

#include <CLI/CLI.hpp>

#include <string>

namespace velquor::cli {

/// The options of `compose`, filled by the parser.
struct ComposeOptions {
  std::string file;       ///< empty: standard input
  bool programs = false;  ///< add each tile's listing to the text form
  bool all_tiles = false;  ///< list every tile, idle ones too
  std::string tiles;       ///< list only these logical tiles (the list syntax of --to)
  bool summary = false;    ///< the summary alone: no schedule, no programs
  std::uint64_t effort = velquor::ComposeOptions::DEFAULT_EFFORT;  ///< the composer's work budget
  unsigned jobs = 0;             ///< threads; 0: the hardware's
  bool quiet = false;            ///< no progress line
  bool timings = false;          ///< print each phase's CPU time on standard error
  bool why = false;              ///< print the whole critical chain, not its ends
  std::string programs_dir;      ///< also write one file per tile here
  std::string output;            ///< the file to write; empty: standard output
  std::string cache;             ///< the directory of composed documents (cache.hpp); empty: none
  CLI::App* command = nullptr;
};

/// Refuses an empty directory name, such as `--cache ""`.
inline const CLI::Validator NON_EMPTY_DIRECTORY(
    [](const std::string& value) { return value.empty() ? std::string("a directory name is required") : std::string(); },
    "");

/// Adds the `compose` subcommand to `app`, its values landing in `options`.
void add_compose_command(CLI::App& app, ComposeOptions& options);

/// Runs `compose` once parsed; returns the exit status.
[[nodiscard]] int run_compose(const ComposeOptions& options, bool json, const Topology& topology);

}  // namespace velquor::cli
