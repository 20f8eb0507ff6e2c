/*
 * Reads finished programs, verifies them against a topology and, when an expected exchange is
 * named, against that exchange too, then prints a report and turns the outcome into an exit
 * status. Programs are read first, so a fault in them is reported before the expected exchange is
 * even opened. Errors go to the error stream and end the run early with no report; findings are
 * part of the report itself. The parser must have filled the two option strings before a run,
 * which only reads them.
 */
#include "verify_command.hpp"

#include "exit_status.hpp"
#include "numbers.hpp"
#include "input.hpp"
#include "refusal.hpp"
#include "programs_dir.hpp"

#include <velquor/verifying.hpp>

#include <CLI/CLI.hpp>

#include <filesystem>
#include <fstream>
#include <optional>
#include <iostream>
#include <iterator>
#include <sstream>

namespace velquor::cli {
namespace {

// Programs from a document, or from a directory `compose --programs-dir` wrote.
std::expected<ProgramsDocument, std::string> read_programs(const std::string& file, std::istream& input) {
  // With an error code the directory test returns false instead of throwing, so a path that does
  // not exist falls through to `InputText::open`, which words the reason.
  std::error_code error;
  if (!file.empty() && std::filesystem::is_directory(file, error)) return read_programs_dir(file);
  std::string piped;
  // `text` only views the bytes, so their owners, `piped` and `mapped`, are declared outside the
  // branches to live until the parse and the hint below are done.
  std::optional<InputText> mapped;
  std::string_view text;
  // `-` is not empty, so it goes to `InputText::open` and the process's own standard input, not to
  // `input`.
  if (file.empty()) {
    std::ostringstream all;
    all << input.rdbuf();
    if (input.bad()) return std::unexpected(cannot_read("standard input", 0));
    piped = std::move(all).str();
    text = piped;
  } else {
    auto opened = InputText::open(file);
    if (!opened) return std::unexpected(opened.error());
    mapped.emplace(std::move(*opened));
    text = mapped->view();
  }
  auto document = read_programs_json(text);
  if (!document) return std::unexpected(unreadable(file, document.error().message) + listing_hint(text));
  return std::move(*document);
}

void write_text_report(std::ostream& out, const ExchangeReport& report) {
  // Zero takes the plural: 0 gives "0 findings", 1 gives "1 finding".
  const auto count = [](std::size_t n, std::string_view one, std::string_view many) {
    return concat({std::to_string(n), " ", n == 1 ? one : many});
  };
  out << "verify: " << count(report.programs.size(), "tile", "tiles") << ", "
      << count(report.sends.size(), "send", "sends") << ", " << count(report.receives.size(), "receive", "receives")
      << ", horizon " << report.horizon << ", " << count(report.findings.size(), "finding", "findings") << "\n";
  for (const Finding& finding : report.findings) {
    out << "tile " << finding.tile << ", cycle " << finding.cycle;
    // Tests that an index is present, not its value, so word 0 is still printed.
    if (finding.word_index) out << ", word " << *finding.word_index;
    out << ": " << finding_name(finding.kind) << ": " << finding.message << "\n";
  }
}

int usage(std::ostream& err, const std::string& reason) {
  err << "error: " << reason << "\n";
  return EXIT_USAGE;
}

}  // namespace

VerifyCommand::VerifyCommand(CLI::App& app)
    : command_(app.add_subcommand("verify", "Check finished programs: every receive has its send on the right cycle")) {
  // CLI11 keeps references to `file_` and `expect_` and writes to them while parsing; a copy of
  // this object would not receive the values.
  command_->add_option("FILE", file_,
                       "JSON programs or rows, or a directory compose --programs-dir wrote (default: standard input)");
  command_->add_option("--expect", expect_, "Exchange description the programs must carry out")->type_name("EXCHANGE");
}

bool VerifyCommand::parsed() const { return command_->parsed(); }

int VerifyCommand::run(std::string_view format, const Topology& topology) const {
  return run(format, topology, std::cin, std::cout, std::cerr);
}

int VerifyCommand::run(std::string_view format, const Topology& topology, std::istream& input, std::ostream& out,
                       std::ostream& err) const {
  const auto programs = read_programs(file_, input);
  if (!programs) return usage(err, programs.error());

  ExchangeReport report;
  if (expect_.empty()) {
    report = verify_exchange(topology, programs->programs, programs->form);
  } else {
    auto description_text = InputText::open(expect_);
    if (!description_text) return usage(err, description_text.error());
    // Read flat, as `compose` reads it: no record per transfer, and the
    // text is not needed past the table.
    const auto transfers = read_exchange_table(description_text->view());
    description_text->release();
    if (!transfers) {
      const DescriptionError& error = transfers.error();
      err << "error: " << unreadable(expect_, error.message) << "\n";
      return status_of(error);
    }
    auto checked = verify_exchange(topology, programs->programs, programs->form, *transfers);
    // A refused description shares its status with findings, but its faults go to `err` and `out`
    // stays empty.
    if (!checked) {
      write_refusal(err, expect_, topology, *transfers, checked.error().message);
      return EXIT_REJECTED;
    }
    report = std::move(*checked);
  }

  if (format == "json") {
    if (write_report_json(report, out)) out << "\n";
  } else {
    write_text_report(out, report);
  }
  // Flushed before the test, since a write error may show only once buffered bytes leave; an
  // output failure then outranks the verdict.
  out.flush();
  if (!out) {
    err << "error: cannot write to standard output\n";
    return EXIT_OUTPUT;
  }
  return report.clean() ? EXIT_DONE : EXIT_REJECTED;
}

}  // namespace velquor::cli
