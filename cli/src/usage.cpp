/*
 * Settles help requests and misspelt words on the command line, and builds the messages for them.
 * precheck walks the arguments in two stages, first the global options up to the command and then
 * the options after it, and returns a status at the first unknown word. An empty result hands the
 * command line on to the parser. Messages for unknown words get their suggestion from nearest and
 * are printed by usage_error with the matching hint. option_names gives names with their dashes,
 * the form in which precheck compares them.
 */
#include "usage.hpp"

#include "description_help.hpp"
#include "exit_status.hpp"
#include "numbers.hpp"
#include "suggest.hpp"

#include <algorithm>
#include <cctype>
#include <iostream>

namespace velquor::cli {

// The help of the tool or of one command, its usage line naming both.
std::string help_of(const CLI::App& app) {
  const CLI::App* parent = app.get_parent();
  return parent == nullptr ? app.help() : app.help(parent->get_name());
}

std::string usage_hint(const CLI::App& app) {
  if (app.get_parent() == nullptr) return "run 'velquor --help' for the commands";
  return "run 'velquor " + app.get_name() + " --help' for its usage";
}

int usage_error(const std::string& reason, const CLI::App& app) {
  std::cerr << "error: " << reason << "\n" << usage_hint(app) << "\n";
  return EXIT_USAGE;
}

namespace {

const std::vector<std::string> GLOBAL_VALUE_OPTIONS{"--format", "--log-level"};
const std::vector<std::string> GLOBAL_FLAGS{"--help", "-h", "--version"};

// A lone `-` and a negative number such as `-5` are not options. The cast is needed because
// isalpha is undefined for negative char values.
bool is_option(const std::string& token) {
  return token.size() > 1 && token[0] == '-' && (token[1] == '-' || std::isalpha(static_cast<unsigned char>(token[1])));
}

// `--format=json` gives `--format`; without `=`, find returns npos and substr keeps the whole
// token.
std::string option_of(const std::string& token) { return token.substr(0, token.find('=')); }

std::string unknown(std::string_view what, const std::string& word, const std::vector<std::string>& candidates) {
  std::string reason = concat({"unknown ", what, " ", quote_text(word)});
  if (const auto near = nearest(word, candidates)) reason += concat({"; did you mean '", *near, "'?"});
  return reason;
}

std::optional<int> help_command(const std::vector<std::string>& args, std::size_t at, CLI::App& app,
                                const std::vector<Known>& commands, const std::vector<std::string>& names) {
  if (at + 1 >= args.size()) {
    std::cout << app.help();
    return EXIT_DONE;
  }
  if (args[at + 1] == "description") {
    std::cout << DESCRIPTION_HELP;
    return EXIT_DONE;
  }
  const auto found = std::ranges::find(commands, args[at + 1], &Known::name);
  if (found == commands.end()) return usage_error(unknown("command", args[at + 1], names), app);
  std::cout << help_of(*found->app);
  return EXIT_DONE;
}

}  // namespace

std::optional<int> precheck(const std::vector<std::string>& args, CLI::App& app, const std::vector<Known>& commands) {
  std::vector<std::string> names;
  for (const Known& known : commands) names.push_back(known.name);
  // No entry of `commands` is needed for `help`, which is handled before the lookup; it is listed
  // so that `hlep`, two edits away, can lead to it.
  names.emplace_back("help");
  std::vector<std::string> globals = GLOBAL_VALUE_OPTIONS;
  globals.insert(globals.end(), GLOBAL_FLAGS.begin(), GLOBAL_FLAGS.end());

  std::size_t at = 0;
  while (at < args.size() && is_option(args[at])) {
    const std::string option = option_of(args[at]);
    // A global flag ahead of the command leaves everything after it unchecked, for CLI11 to
    // handle.
    if (std::ranges::find(GLOBAL_FLAGS, option) != GLOBAL_FLAGS.end()) return std::nullopt;
    if (std::ranges::find(GLOBAL_VALUE_OPTIONS, option) == GLOBAL_VALUE_OPTIONS.end()) {
      return usage_error(unknown("option", option, globals), app);
    }
    // A value in its own token is skipped too: `--format json` moves on by 2, `--format=json` by
    // 1. If the value is missing, `at` passes the end, hence the >= below.
    at += option == args[at] ? 2U : 1U;
  }
  if (at >= args.size()) return usage_error("a command is required", app);
  if (args[at] == "help") return help_command(args, at, app, commands, names);
  const auto command = std::ranges::find(commands, args[at], &Known::name);
  if (command == commands.end()) return usage_error(unknown("command", args[at], names), app);

  // Global options are accepted after the command as well, and take part in the suggestions.
  std::vector<std::string> options = command->options;
  options.insert(options.end(), globals.begin(), globals.end());
  for (std::size_t i = at + 1; i < args.size(); ++i) {
    if (args[i] == "--") break;
    if (!is_option(args[i])) continue;
    const std::string option = option_of(args[i]);
    if (std::ranges::find(options, option) == options.end()) {
      return usage_error(unknown("option", option, options), *command->app);
    }
  }
  return std::nullopt;
}

std::vector<std::string> option_names(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::Option* option : app.get_options()) {
    for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
    for (const std::string& name : option->get_snames()) names.push_back("-" + name);
  }
  return names;
}

}  // namespace velquor::cli
