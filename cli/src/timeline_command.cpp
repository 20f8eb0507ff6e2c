/*
 * Reads an exchange or finished programs, draws them as a timeline and writes the result to a file
 * or standard output. run_timeline takes the options the parser filled, has read_source turn the
 * input into a TimelineSource, passes that to write_timeline and hands the text to write_output. A
 * stage that fails prints its error and ends the run, so the output file is not opened, and thus
 * not truncated, until the drawing has succeeded. One ProgressLine spans reading and drawing and
 * is ended before an error is printed.
 */
#include "timeline_command.hpp"

#include "exit_status.hpp"
#include "input.hpp"
#include "programs_dir.hpp"
#include "progress.hpp"
#include "refusal.hpp"

#include <velquor/timeline.hpp>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>

namespace velquor::cli {

namespace {

bool write_output(const std::string& file, const std::string& text) {
  if (file == "-") {
    std::cout << text;
    std::cout.flush();
    return static_cast<bool>(std::cout);
  }
  // Cleared so that a stale value from an earlier call is not reported by run_timeline as the
  // reason this write failed.
  errno = 0;
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
  // Closing flushes the buffer, so a late error such as a full disk is in the stream state before
  // that is returned.
  out.close();
  return static_cast<bool>(out);
}

// A document, or the directory `compose --programs-dir` wrote, read as
// `verify` reads it.
std::expected<TimelineSource, TimelineError> read_source(const std::string& file, ProgressLine& progress) {
  std::error_code error;
  // With an error_code, a path that cannot be examined counts as no directory instead of throwing,
  // and goes on to InputText::open.
  if (!file.empty() && file != "-" && std::filesystem::is_directory(file, error)) {
    auto document = read_programs_dir(file);
    if (!document) return std::unexpected(TimelineError{.kind = TimelineErrorKind::Unreadable, .message = document.error()});
    return TimelineSource{.kind = TimelineSourceKind::Programs, .programs = std::move(document->programs),
                          .form = document->form};
  }
  const auto input = InputText::open(file);
  if (!input) return std::unexpected(TimelineError{.kind = TimelineErrorKind::Unreadable, .message = input.error()});
  auto source = read_timeline_source(
      input->view(), ReadOptions{.progress = [&](std::size_t done, std::size_t total) { progress.reading(done, total); }});
  if (!source) {
    // The listing hint is added only when the input could not be read, not when it was read and
    // rejected.
    const bool unread = source.error().kind == TimelineErrorKind::Unreadable;
    source.error().message = unreadable(file, source.error().message) + (unread ? listing_hint(input->view()) : "");
  }
  return source;
}

// Every name but svg and trace gives HTML; the IsMember check of the parser has turned unknown
// names away before.
TimelineFormat format_of(const std::string& name) {
  if (name == "svg") return TimelineFormat::Svg;
  if (name == "trace") return TimelineFormat::Trace;
  return TimelineFormat::Html;
}

}  // namespace

// CLI11 keeps references to the fields of `options`, so the struct must stay in place until the
// parse is over.
void add_timeline_command(CLI::App& app, TimelineCommand& options) {
  options.command = app.add_subcommand("timeline", "Draw an exchange: which tile sends and receives what, and when");
  options.command->add_option("FILE", options.file,
                              "A description, a composed exchange or programs (JSON), or a directory compose "
                              "--programs-dir wrote; standard input without it");
  options.command->add_option("-o,--output", options.output, "The file to write; - for standard output")->required();
  options.command->add_option("--format", options.format, "html (a self-contained page), svg or trace")
      ->check(CLI::IsMember({"html", "svg", "trace"}))
      ->capture_default_str();
  options.command->add_flag("--all-tiles", options.all_tiles, "Show idle tiles too");
  options.command->add_flag("-q,--quiet", options.quiet, "No progress line on standard error");
}

int run_timeline(const TimelineCommand& options, const Topology& topology) {
  ProgressLine progress(!options.quiet);
  const auto source = read_source(options.file, progress);
  if (!source) {
    progress.done();
    std::cerr << "error: " << source.error().message << "\n";
    return source.error().kind == TimelineErrorKind::Rejected ? EXIT_REJECTED : EXIT_USAGE;
  }
  // `runs/plan.json` is titled `plan.json`.
  const std::string title = options.file.empty() || options.file == "-"
                                ? std::string("standard input")
                                : std::filesystem::path(options.file).filename().string();
  progress.step("drawing");
  TimelineOptions drawing{.format = format_of(options.format), .all_tiles = options.all_tiles, .title = title};
  if (progress.shown()) drawing.compose.progress = [&](const ComposeProgress& step) { progress.composing(step); };
  const auto written = write_timeline(topology, *source, drawing);
  progress.done();
  // Only a description goes to write_refusal, which is given its transfers; other sources print
  // the plain message below.
  if (!written && written.error().kind == TimelineErrorKind::Rejected &&
      source->kind == TimelineSourceKind::Description) {
    write_refusal(std::cerr, options.file, topology, source->transfers, written.error().message);
    return EXIT_REJECTED;
  }
  if (!written) {
    std::cerr << "error: " << written.error().message << "\n";
    return written.error().kind == TimelineErrorKind::Rejected ? EXIT_REJECTED : EXIT_USAGE;
  }
  if (!write_output(options.output, *written)) {
    std::cerr << "error: " << (options.output == "-" ? std::string("cannot write to standard output")
                                                     : cannot_write(options.output, errno))
              << "\n";
    return EXIT_OUTPUT;
  }
  return EXIT_DONE;
}

}  // namespace velquor::cli
