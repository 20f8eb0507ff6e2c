#include "verify_command.hpp"

#include "exit_status.hpp"
#include "numbers.hpp"
#include "verify_input.hpp"

#include <velquor/verifying.hpp>

#include <CLI/CLI.hpp>

#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

namespace velquor::cli {
namespace {

std::expected<std::string, std::string> read_all(std::istream& in, std::string_view name) {
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::unexpected(concat({"cannot read ", name}));
  return text.str();
}

std::expected<std::string, std::string> read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::unexpected(concat({"cannot open ", path}));
  return read_all(file, path);
}

void write_text_report(std::ostream& out, const ExchangeReport& report) {
  const auto count = [](std::size_t n, std::string_view one, std::string_view many) {
    return concat({std::to_string(n), " ", n == 1 ? one : many});
  };
  out << "verify: " << count(report.programs.size(), "tile", "tiles") << ", "
      << count(report.sends.size(), "send", "sends") << ", " << count(report.receives.size(), "receive", "receives")
      << ", horizon " << report.horizon << ", " << count(report.findings.size(), "finding", "findings") << "\n";
  for (const Finding& finding : report.findings) {
    out << "tile " << finding.tile << ", cycle " << finding.cycle << ", word " << finding.word_index << ": "
        << finding_name(finding.kind) << ": " << finding.message << "\n";
  }
}

int usage(std::ostream& err, const std::string& reason) {
  err << "error: verify: " << reason << "\n";
  return EXIT_USAGE;
}

}  // namespace

VerifyCommand::VerifyCommand(CLI::App& app)
    : command_(app.add_subcommand("verify", "Check finished programs: every receive has its send on the right cycle")) {
  command_->add_option("FILE", file_, "JSON programs or rows (default: standard input)");
  command_->add_option("--expect", expect_, "Exchange description the programs must carry out")->type_name("EXCHANGE");
}

bool VerifyCommand::parsed() const { return command_->parsed(); }

int VerifyCommand::run(std::string_view format, const Topology& topology) const {
  return run(format, topology, std::cin, std::cout, std::cerr);
}

int VerifyCommand::run(std::string_view format, const Topology& topology, std::istream& input, std::ostream& out,
                       std::ostream& err) const {
  const auto text = file_.empty() ? read_all(input, "standard input") : read_file(file_);
  if (!text) return usage(err, text.error());
  const auto programs = read_programs_document(*text);
  if (!programs) return usage(err, concat({file_.empty() ? "standard input" : file_, ": ", programs.error()}));

  ExchangeReport report;
  if (expect_.empty()) {
    report = verify_exchange(topology, programs->programs, programs->form);
  } else {
    const auto description_text = read_file(expect_);
    if (!description_text) return usage(err, description_text.error());
    const auto transfers = read_exchange(*description_text);
    if (!transfers) return usage(err, concat({expect_, ": ", transfers.error().message}));
    report = verify_exchange(topology, programs->programs, programs->form, *transfers);
  }

  if (format == "json") {
    out << write_report_json(report) << "\n";
  } else {
    write_text_report(out, report);
  }
  out.flush();
  if (!out) {
    err << "error: cannot write to standard output\n";
    return EXIT_OUTPUT;
  }
  return report.clean() ? EXIT_DONE : EXIT_REJECTED;
}

}  // namespace velquor::cli
