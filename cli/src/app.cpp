/*
 * Builds the CLI11 command tree, parses the arguments and hands the run to one handler. Commands
 * come from two tables, `command_specs()` and `STREAM_COMMANDS`, and from compose, verify and
 * timeline, which add themselves. A table command's option values travel as text: `bind` gives
 * CLI11 the storage, `collect` gathers what was given, `build_request` turns it into a `Request`,
 * and `run_request` executes and prints it. A stream command instead gets an open input and writes
 * its own output through `run_stream`. CLI11 writes into local variables of `run`, so these have
 * to outlive the parse, and options must be declared before it.
 */
#include "app.hpp"

#include "batch.hpp"
#include "cache.hpp"
#include "compose_command.hpp"
#include "execute.hpp"
#include "exit_status.hpp"
#include "explain.hpp"
#include "input.hpp"
#include "logging.hpp"
#include "numbers.hpp"
#include "output.hpp"
#include "request.hpp"
#include "suggest.hpp"
#include "timeline_command.hpp"
#include "usage.hpp"
#include "verify_command.hpp"

#include <velquor/version.hpp>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <expected>
#include <fstream>
#include <iostream>
#include <list>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace velquor::cli {

namespace {

// ---------------------------------------------------------------------------
// Commands that read one input (a file named after them, or standard input)
// and write their own output. To add one, write its run function (and, if it
// has options of its own, a setup function that adds them) and add a line to
// `STREAM_COMMANDS`. It returns an exit status of exit_status.hpp, or a usage
// error's reason.
// ---------------------------------------------------------------------------

struct StreamOptions {
  std::string format;
  // Tells an explicit `--format text` from the default, which `format` alone cannot, as it holds
  // "text" in both cases.
  bool format_given;
  const Topology& topology;
  const CLI::App& command;  ///< the command's own options, as its setup added them
};

/// Runs on `in`, writes to `out`; returns an exit status, or a usage error.
using StreamRun = std::expected<int, std::string> (*)(std::istream& in, std::ostream& out,
                                                      const StreamOptions& options);

struct StreamCommand {
  std::string_view name;
  std::string_view help;
  StreamRun run;
  void (*setup)(CLI::App& command) = nullptr;  ///< adds the command's own options, if any
};

// Only a format asked for by name is refused: plain `batch` runs although `format` is "text" by
// default, while `batch --format text` is a usage error.
std::expected<int, std::string> batch_command(std::istream& in, std::ostream& out, const StreamOptions& options) {
  if (options.format_given && options.format != "json") return std::unexpected("batch answers in JSON only");
  unsigned jobs = 1;
  // The lookup gives null for an option the command does not have, and the count is zero for one
  // not given; either way `jobs` stays 1 and answers are written line by line.
  if (const CLI::Option* option = options.command.get_option_no_throw("--jobs"); option != nullptr && option->count() > 0) {
    jobs = option->as<unsigned>();
  }
  // Lives in this frame because `run_batch` receives only a pointer to it; without `--cache` that
  // pointer is null and compositions are not kept on disk.
  std::optional<ComposeCache> cache;
  if (const CLI::Option* option = options.command.get_option_no_throw("--cache"); option != nullptr && option->count() > 0) {
    cache.emplace(option->as<std::string>());
  }
  return run_batch(in, out, options.topology, jobs, cache ? &*cache : nullptr);
}

void batch_setup(CLI::App& command) {
  // The range is checked during the parse, so zero never reaches `run_batch`. Above 1, input is
  // read in blocks of 64 lines per thread: with `--jobs 4`, answers wait for 256 non-blank lines
  // or the end of input.
  command.add_option("--jobs", "Threads answering blocks of lines (default 1: each answer as soon as its line is read)")
      ->check(CLI::Range(1u, 1024u))
      ->type_name("N");
  command.add_option("--cache", "Keep the composed documents of compose requests in DIR and answer from them")
      ->type_name("DIR")
      ->check(NON_EMPTY_DIRECTORY);
}

constexpr StreamCommand STREAM_COMMANDS[] = {
    {"batch", "Answer JSON requests, one per line of the input, one per line out", &batch_command, &batch_setup},
};

// ---------------------------------------------------------------------------
// Help texts
// ---------------------------------------------------------------------------

constexpr std::string_view GLOBAL_OPTIONS = R"(Global options, also after the command:
  --format text|json          Output: text (a readable listing) or json
  --log-level LEVEL           Level of the library's log on standard error)";

// timeline's own --format chooses the picture's form, in place of text|json.
constexpr std::string_view TIMELINE_GLOBAL_OPTIONS = R"(Global option, also after the command:
  --log-level LEVEL           Level of the library's log on standard error)";

constexpr std::string_view EXIT_STATUSES = R"(Exit status, the same for every command:
  0  done (for verify: no findings; for timeline: the picture written, findings or not)
  1  a readable input the library refuses (a plan, a description: a cycle through
     after, an after naming no transfer, ...), or findings reported by verify
  2  usage (an unknown command or option, a missing or malformed argument, an SVG
     asked for more roles than it draws), or an input that cannot be read as its
     document (not JSON, truncated, a wrong type, an unknown or repeated key,
     nesting past 64 levels, a number that does not fit)
  3  the output could not be written (a reader that goes away from a pipe
     ends the tool quietly, by the signal SIGPIPE))";

// ---------------------------------------------------------------------------
// Binding the command table to CLI11
// ---------------------------------------------------------------------------

// The values of one subcommand's options as CLI11 stores them.
struct Bound {
  const CommandSpec* spec;
  CLI::App* app;
  // CLI11 keeps references to these values and fills them during the parse. A list never moves its
  // elements as it grows; a vector would, leaving the earlier options writing to freed memory.
  std::list<std::pair<const Argument*, std::string>> scalars;
  std::list<std::pair<const Argument*, std::vector<std::string>>> lists;
  std::list<std::pair<const Argument*, bool>> flags;
};

// The placeholder shown in the help, chosen from the type of the `Request` member the argument
// fills; the member pointer's value is not used. A type without a line of its own gets the
// three-way choice at the end, so a new member type needs a line above it.
std::string type_name(const Target& target) {
  return std::visit(
      []<class Member>(Member Request::*) -> std::string {
        if constexpr (std::is_same_v<Member, std::uint16_t>) return "TILE";
        if constexpr (std::is_same_v<Member, std::uint32_t>) return "NUMBER";
        if constexpr (std::is_same_v<Member, std::vector<std::uint16_t>>) return "LIST";
        if constexpr (std::is_same_v<Member, std::vector<std::uint32_t>>) return "WORD";
        if constexpr (std::is_same_v<Member, bool>) return "";
        return "target|xreq|combined";
      },
      target);
}

std::string cli_name(const Argument& argument) { return option_name(argument); }

// Values are stored as text, even numbers, so that parsing and its messages stay in
// `build_request`, which batch requests go through too.
void bind(Bound& bound) {
  for (const Argument& argument : bound.spec->arguments) {
    const std::string name = cli_name(argument);
    const std::string help(argument.help);
    // Flags take no value, so they skip the type name and the required mark set below.
    if (is_flag(argument.target)) {
      bound.app->add_flag(name, bound.flags.emplace_back(&argument, false).second, help);
      continue;
    }
    CLI::Option* option =
        is_list(argument.target)
            ? bound.app->add_option(name, bound.lists.emplace_back(&argument, std::vector<std::string>{}).second, help)
            : bound.app->add_option(name, bound.scalars.emplace_back(&argument, std::string{}).second, help);
    option->type_name(type_name(argument.target));
    if (argument.required) option->required();
  }
}

// Keys are the arguments' table names, not their option spellings, the same form `parse_request`
// in batch.cpp builds from JSON. An argument that was not given has no key at all.
RawArguments collect(const Bound& bound) {
  RawArguments raw;
  for (const auto& [argument, value] : bound.scalars) {
    // Asks for the count rather than testing for an empty string, so an option given with an empty
    // value is still passed on. The name must be the one `bind` registered, since CLI11 throws on
    // an unknown one.
    if (bound.app->count(cli_name(*argument)) > 0) raw[std::string(argument->name)].push_back(value);
  }
  for (const auto& [argument, values] : bound.lists) {
    if (!values.empty()) raw[std::string(argument->name)] = values;
  }
  for (const auto& [argument, value] : bound.flags) {
    // A flag has no text of its own; "true" is also what a JSON true becomes in a batch request.
    if (value) raw[std::string(argument->name)].emplace_back("true");
  }
  return raw;
}

// Reads whitespace-separated words until the end of `in`.
std::expected<std::vector<std::uint32_t>, std::string> read_words(std::istream& in, bool decimal) {
  constexpr std::size_t longest = 4096;
  std::vector<std::uint32_t> words;
  std::string token;
  bool overlong = false;
  std::streambuf& buffer = *in.rdbuf();
  // Ends the current word. With no characters gathered it does nothing, so runs of whitespace and
  // blank input add no words.
  const auto flush = [&]() -> std::expected<void, std::string> {
    if (token.empty()) return {};
    const auto word =
        overlong
            ? std::unexpected(concat({quote_text(token), " is longer than ", std::to_string(longest), " characters"}))
            : parse_word(token, decimal);
    if (!word) {
      // The position counts from zero: after two good words, a bad third is reported as word 2.
      return std::unexpected(concat({"standard input, word ", std::to_string(words.size()), ": ", word.error()}));
    }
    words.push_back(*word);
    token.clear();
    overlong = false;
    return {};
  };
  // Reads from the buffer directly, one character at a time, so a word's length is bounded here
  // and not by the stream's extraction.
  for (int c = buffer.sbumpc(); c != std::char_traits<char>::eof(); c = buffer.sbumpc()) {
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
      if (auto done = flush(); !done) return std::unexpected(done.error());
    } else if (token.size() < longest) {
      token.push_back(static_cast<char>(c));
    } else {
      // Further characters are dropped but the word is still read to its end: of 5000 characters,
      // 4096 are kept for the message and 904 discarded, and `flush` then refuses the word.
      overlong = true;
    }
  }
  // The last word may end at the end of input with no whitespace after it.
  if (auto done = flush(); !done) return std::unexpected(done.error());
  return words;
}

// ---------------------------------------------------------------------------
// Running
// ---------------------------------------------------------------------------

int finish_output() {
  // Output is buffered, so a failed write may show only once flushed; testing the stream before
  // this could report success for lost output.
  std::cout.flush();
  if (!std::cout) {
    std::cerr << "error: cannot write to standard output\n";
    return EXIT_OUTPUT;
  }
  return EXIT_DONE;
}

// Takes the request by value because disasm without words on the command line fills them in from
// standard input. Words that cannot be read are a usage error, while a refusal by `execute` is
// `EXIT_REJECTED`.
int run_request(Request request, const std::string& format, const Topology& topology, const CLI::App& app) {
  if (request.command == Command::Disasm && request.instruction_words.empty()) {
    auto words = read_words(std::cin, request.decimal);
    if (!words) return usage_error(words.error(), app);
    request.instruction_words = std::move(*words);
  }
  const auto result = execute(request, topology);
  if (!result) {
    std::cerr << "error: " << result.error();
    const std::string detail = explain_error(request, result.error(), topology, Spelling::CommandLine);
    if (!detail.empty()) std::cerr << ": " << detail;
    std::cerr << "\n";
    return EXIT_REJECTED;
  }
  if (format == "json") {
    write_json(std::cout, *result);
    std::cout << "\n";
  } else {
    write_text(std::cout, *result);
  }
  return finish_output();
}

// An empty name or "-" means standard input.
int run_stream(const StreamCommand& command, const std::string& input, const StreamOptions& options,
               const CLI::App& app) {
  std::ifstream file;
  if (!input.empty() && input != "-") {
    if (auto readable = check_readable(input); !readable) return usage_error(readable.error(), app);
    file.open(input, std::ios::binary);
    if (!file) return usage_error(cannot_read(input, errno), app);
  }
  std::istream& in = file.is_open() ? static_cast<std::istream&>(file) : std::cin;
  const auto status = command.run(in, std::cout, options);
  if (!status) return usage_error(status.error(), app);
  const int written = finish_output();
  // A failed write outranks the command's own status, so a caller never takes incomplete output
  // for a finished run.
  return written != EXIT_DONE ? written : *status;
}

}  // namespace

int run(int argc, char** argv) {
  configure_logging();

  CLI::App app{"velquor: exchange programs of the 1472-tile processor", "velquor"};
  // Lets global options follow the command. Subcommands inherit this setting when they are
  // created, so it has to come before the first `add_subcommand`.
  app.fallthrough();
  app.require_subcommand(1);
  app.set_version_flag("--version", std::string(VELQUOR_VERSION));
  app.footer(std::string(EXIT_STATUSES));
  std::string format = "text";
  app.add_option("--format", format, "Output: text (a readable listing) or json")
      ->check(CLI::IsMember({"text", "json"}))
      ->capture_default_str();
  // Stays empty when the option is not given, which leaves the level set by `configure_logging`
  // alone.
  std::string log_level;
  app.add_option("--log-level", log_level, "Level of the library's log on standard error")
      ->check(CLI::IsMember({"trace", "debug", "info", "warn", "error", "critical", "off"}));

  std::vector<Known> known;
  std::list<Bound> bound;
  for (const CommandSpec& spec : command_specs()) {
    Bound& entry = bound.emplace_back(
        Bound{&spec, app.add_subcommand(std::string(spec.name), std::string(spec.help)), {}, {}, {}});
    bind(entry);
    entry.app->footer(std::string(GLOBAL_OPTIONS));
    // The names are collected after `bind`, so they include the options it has just added; the
    // commands below keep the same order.
    known.push_back({std::string(spec.name), entry.app, option_names(*entry.app)});
  }
  // One variable can serve all stream commands, as a single subcommand is parsed per run.
  std::string input;
  std::vector<std::pair<const StreamCommand*, CLI::App*>> streams;
  for (const StreamCommand& command : STREAM_COMMANDS) {
    CLI::App* sub = app.add_subcommand(std::string(command.name), std::string(command.help));
    sub->add_option("input", input, "File to read (default: standard input)")->type_name("FILE");
    if (command.setup != nullptr) command.setup(*sub);
    sub->footer(std::string(GLOBAL_OPTIONS));
    streams.emplace_back(&command, sub);
    known.push_back({std::string(command.name), sub, option_names(*sub)});
  }
  ComposeOptions compose;
  add_compose_command(app, compose);
  compose.command->footer(std::string(GLOBAL_OPTIONS) +
                          "\n\nThe description's keys, types and rules: velquor help description");
  known.push_back({"compose", compose.command, option_names(*compose.command)});
  const VerifyCommand verify(app);
  verify.command().footer(std::string(GLOBAL_OPTIONS));
  known.push_back({"verify", &verify.command(), option_names(verify.command())});
  TimelineCommand timeline;
  add_timeline_command(app, timeline);
  timeline.command->footer(std::string(TIMELINE_GLOBAL_OPTIONS));
  known.push_back({"timeline", timeline.command, option_names(*timeline.command)});

  // Looks at the raw words before CLI11 does; if it settles the run, its value is the exit status
  // and nothing is parsed.
  if (const auto settled = precheck(std::vector<std::string>(argv + 1, argv + argc), app, known)) return *settled;
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // Help and version requests also arrive as exceptions, with exit code 0; `app.exit` prints
    // their text.
    if (error.get_exit_code() == 0) return app.exit(error);
    // A subcommand counts as parsed once CLI11 has entered it, so an error in its options is
    // reported against that command, and one before any command against the whole tool.
    const auto chosen = std::ranges::find_if(known, [](const Known& k) { return k.app->parsed(); });
    return usage_error(error.what(), chosen == known.end() ? app : *chosen->app);
  }
  if (!log_level.empty()) set_log_level(log_level);

  const Topology topology = Topology::quarn();
  for (const auto& [command, sub] : streams) {
    if (sub->parsed()) {
      return run_stream(*command, input, {format, app.count("--format") > 0, topology, *sub}, *sub);
    }
  }
  if (verify.parsed()) return verify.run(format, topology);
  if (compose.command->parsed()) return run_compose(compose, format == "json", topology);
  // The global format is not passed on, because timeline has a `--format` of its own.
  if (timeline.command->parsed()) return run_timeline(timeline, topology);
  // The search cannot come up empty: the parse requires one subcommand, and the other kinds have
  // returned above.
  const auto chosen = std::ranges::find_if(bound, [](const Bound& b) { return b.app->parsed(); });
  auto request = build_request(*chosen->spec, collect(*chosen));
  if (!request) return usage_error(request.error(), *chosen->app);
  return run_request(std::move(*request), format, topology, *chosen->app);
}

}  // namespace velquor::cli
