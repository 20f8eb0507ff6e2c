#include "app.hpp"

#include "batch.hpp"
#include "compose_command.hpp"
#include "execute.hpp"
#include "logging.hpp"
#include "numbers.hpp"
#include "output.hpp"
#include "request.hpp"

#include <velquor/version.hpp>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <expected>
#include <iostream>
#include <list>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace velquor::cli {

namespace {

constexpr int EXIT_REJECTED = 1;
constexpr int EXIT_USAGE = 2;

// The values of one subcommand's options as CLI11 stores them.
struct Bound {
  const CommandSpec* spec;
  CLI::App* app;
  std::list<std::pair<const Argument*, std::string>> scalars;
  std::list<std::pair<const Argument*, std::vector<std::string>>> lists;
};

std::string type_name(const Target& target) {
  return std::visit(
      []<class Member>(Member Request::*) -> std::string {
        if constexpr (std::is_same_v<Member, std::uint16_t>) return "TILE";
        if constexpr (std::is_same_v<Member, std::uint32_t>) return "NUMBER";
        if constexpr (std::is_same_v<Member, std::vector<std::uint16_t>>) return "LIST";
        if constexpr (std::is_same_v<Member, std::vector<std::uint32_t>>) return "WORD";
        return "target|xreq|combined";
      },
      target);
}

void bind(Bound& bound) {
  for (const Argument& argument : bound.spec->arguments) {
    const std::string name = argument.positional ? std::string(argument.name) : option_name(argument);
    CLI::Option* option = nullptr;
    if (is_list(argument.target)) {
      option = bound.app->add_option(name, bound.lists.emplace_back(&argument, std::vector<std::string>{}).second,
                                     std::string(argument.help));
    } else {
      option = bound.app->add_option(name, bound.scalars.emplace_back(&argument, std::string{}).second,
                                     std::string(argument.help));
    }
    option->type_name(type_name(argument.target));
    if (argument.required) option->required();
  }
}

RawArguments collect(const Bound& bound) {
  RawArguments raw;
  for (const auto& [argument, value] : bound.scalars) {
    if (bound.app->count(argument->positional ? std::string(argument->name) : option_name(*argument)) > 0) {
      raw[std::string(argument->name)].push_back(value);
    }
  }
  for (const auto& [argument, values] : bound.lists) {
    if (!values.empty()) raw[std::string(argument->name)] = values;
  }
  return raw;
}

// Reads whitespace-separated words until the end of `in`.
std::expected<std::vector<std::uint32_t>, std::string> read_words(std::istream& in) {
  constexpr std::size_t longest = 4096;
  std::vector<std::uint32_t> words;
  std::string token;
  bool overlong = false;
  std::streambuf& buffer = *in.rdbuf();
  const auto flush = [&]() -> std::expected<void, std::string> {
    if (token.empty()) return {};
    const auto word =
        overlong
            ? std::unexpected(concat({quote_text(token), " is longer than ", std::to_string(longest), " characters"}))
            : parse_u32(token);
    if (!word) {
      return std::unexpected(concat({"standard input, word ", std::to_string(words.size()), ": ", word.error()}));
    }
    words.push_back(*word);
    token.clear();
    return {};
  };
  for (int c = buffer.sbumpc(); c != std::char_traits<char>::eof(); c = buffer.sbumpc()) {
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
      if (auto done = flush(); !done) return std::unexpected(done.error());
    } else if (token.size() < longest) {
      token.push_back(static_cast<char>(c));
    } else {
      overlong = true;
    }
  }
  if (auto done = flush(); !done) return std::unexpected(done.error());
  return words;
}

// The help of `app` names the subcommand chosen, if any.
int usage_error(const std::string& reason, const CLI::App& app) {
  std::cerr << "error: " << reason << "\n\n" << app.help();
  return EXIT_USAGE;
}

}  // namespace

int run(int argc, char** argv) {
  configure_logging();

  CLI::App app{"velquor: exchange programs of the 1472-tile processor", "velquor"};
  app.fallthrough();
  app.require_subcommand(1);
  app.set_version_flag("--version", std::string(VELQUOR_VERSION));
  std::string format = "text";
  app.add_option("--format", format, "Output: text (a readable listing) or json")
      ->check(CLI::IsMember({"text", "json"}))
      ->capture_default_str();
  std::string log_level;
  app.add_option("--log-level", log_level, "Level of the library's log on standard error")
      ->check(CLI::IsMember({"trace", "debug", "info", "warn", "error", "critical", "off"}));

  std::list<Bound> bound;
  for (const CommandSpec& spec : command_specs()) {
    Bound& entry =
        bound.emplace_back(Bound{&spec, app.add_subcommand(std::string(spec.name), std::string(spec.help)), {}, {}});
    bind(entry);
  }
  CLI::App* batch =
      app.add_subcommand("batch", "Answer JSON requests, one per line of standard input, one per line out");
  ComposeOptions compose;
  add_compose_command(app, compose);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    if (error.get_exit_code() == 0) return app.exit(error);
    return usage_error(error.what(), app);
  }
  if (!log_level.empty()) set_log_level(log_level);

  const Topology topology = Topology::quarn();
  if (batch->parsed()) {
    if (format != "json" && app.count("--format") > 0) return usage_error("batch answers in JSON only", app);
    return run_batch(std::cin, std::cout, topology);
  }

  if (compose.command->parsed()) return run_compose(compose, format == "json", topology);

  const auto chosen = std::ranges::find_if(bound, [](const Bound& b) { return b.app->parsed(); });
  auto request = build_request(*chosen->spec, collect(*chosen));
  if (!request) return usage_error(request.error(), app);
  if (request->command == Command::Disasm && request->instruction_words.empty()) {
    auto words = read_words(std::cin);
    if (!words) return usage_error(words.error(), app);
    request->instruction_words = std::move(*words);
  }

  const auto result = execute(*request, topology);
  if (!result) {
    std::cerr << "error: " << result.error() << "\n";
    return EXIT_REJECTED;
  }
  if (format == "json") {
    write_json(std::cout, *result);
    std::cout << "\n";
  } else {
    write_text(std::cout, *result);
  }
  std::cout.flush();
  if (!std::cout) {
    std::cerr << "error: cannot write to standard output\n";
    return EXIT_REJECTED;
  }
  return 0;
}

}  // namespace velquor::cli
