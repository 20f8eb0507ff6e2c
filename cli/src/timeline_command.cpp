#include "timeline_command.hpp"

#include "exit_status.hpp"
#include "input.hpp"
#include "progress.hpp"

#include <velquor/timeline.hpp>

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
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  return static_cast<bool>(out);
}

TimelineFormat format_of(const std::string& name) {
  if (name == "svg") return TimelineFormat::Svg;
  if (name == "trace") return TimelineFormat::Trace;
  return TimelineFormat::Html;
}

}  // namespace

void add_timeline_command(CLI::App& app, TimelineCommand& options) {
  options.command = app.add_subcommand("timeline", "Draw an exchange: which tile sends and receives what, and when");
  options.command->add_option("FILE", options.file,
                              "A description, a composed exchange or programs (JSON); standard input without it");
  options.command->add_option("-o,--output", options.output, "The file to write; - for standard output")->required();
  options.command->add_option("--format", options.format, "html (a self-contained page), svg or trace")
      ->check(CLI::IsMember({"html", "svg", "trace"}))
      ->capture_default_str();
  options.command->add_flag("--all-tiles", options.all_tiles, "Show idle tiles too");
  options.command->add_flag("-q,--quiet", options.quiet, "No progress line on standard error");
}

int run_timeline(const TimelineCommand& options, const Topology& topology) {
  const auto input = InputText::open(options.file);
  if (!input) {
    std::cerr << "error: " << input.error() << "\n";
    return EXIT_USAGE;
  }
  ProgressLine progress(!options.quiet, input->view().size());
  const auto source = read_timeline_source(
      input->view(), ReadOptions{.progress = [&](std::size_t done, std::size_t total) { progress.reading(done, total); }});
  if (!source) {
    progress.done();
    std::cerr << "error: " << source.error().message << "\n";
    return source.error().kind == TimelineErrorKind::Rejected ? EXIT_REJECTED : EXIT_USAGE;
  }
  const std::string title = options.file.empty() || options.file == "-"
                                ? std::string("standard input")
                                : std::filesystem::path(options.file).filename().string();
  progress.step("drawing");
  TimelineOptions drawing{.format = format_of(options.format), .all_tiles = options.all_tiles, .title = title};
  if (progress.shown()) drawing.compose.progress = [&](const ComposeProgress& step) { progress.composing(step); };
  const auto written = write_timeline(topology, *source, drawing);
  progress.done();
  if (!written) {
    std::cerr << "error: " << written.error().message << "\n";
    return written.error().kind == TimelineErrorKind::Rejected ? EXIT_REJECTED : EXIT_USAGE;
  }
  if (!write_output(options.output, *written)) {
    std::cerr << "error: cannot write " << options.output << "\n";
    return EXIT_OUTPUT;
  }
  return EXIT_DONE;
}

}  // namespace velquor::cli
