#pragma once

// A request to the tool, whether it comes from the command line or from a
// line of a batch: one command and its arguments, checked and typed. The
// table of commands names every argument once, for both front ends.

#include <cstdint>
#include <expected>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velquor::cli {

enum class Command { P2p, Multicast, HostToTile, TileToHost, Xreq, CommandRead, Topology, Disasm };

/// The host operation wrapper applied to an assembled host program.
enum class Wrap { None, Target, Xreq, Combined };

[[nodiscard]] std::string_view wrap_name(Wrap wrap) noexcept;

struct Request {
  Command command = Command::P2p;
  // p2p and multicast (logical tiles)
  std::uint16_t sender = 0;
  std::uint16_t receiver = 0;
  std::vector<std::uint16_t> receivers;
  std::uint32_t words = 0;
  std::uint32_t offset = 0;
  // host programs (physical tile)
  std::uint16_t tile = 0;
  std::uint32_t tile_address = 0;
  std::uint32_t host_offset = 0;
  std::uint32_t bytes = 0;
  std::uint32_t packet_address = 0;
  std::uint32_t command_address = 0;
  std::uint32_t destination_address = 0;
  Wrap wrap = Wrap::None;
  std::uint32_t xreq_address = 0;
  // topology: logical tiles, all when empty
  std::vector<std::uint16_t> tiles;
  // disasm: words are hexadecimal unless `decimal`
  std::vector<std::uint32_t> instruction_words;
  bool decimal = false;
};

/// Where an argument's value goes; the member's type decides how its text is
/// read: a 16-bit tile, a 32-bit number, a list of tiles, a list of
/// instruction words, a wrapper name, or a flag that takes no value.
using Target = std::variant<std::uint16_t Request::*, std::uint32_t Request::*, std::vector<std::uint16_t> Request::*,
                            std::vector<std::uint32_t> Request::*, Wrap Request::*, bool Request::*>;

/// True for the arguments that take a list (tiles or words).
[[nodiscard]] bool is_list(const Target& target) noexcept;
/// True for a flag, which takes no value.
[[nodiscard]] bool is_flag(const Target& target) noexcept;

struct Argument {
  std::string_view name;  ///< snake_case: `--name-with-dashes` (or `name`) on the command line
  Target target;
  bool required;
  bool positional;  ///< on the command line, given without an option name
  std::string_view help;
  std::string_view key = {};    ///< the batch key, when it is not `name`
  std::string_view alias = {};  ///< a second batch key accepted for it
};

/// The batch key of an argument.
[[nodiscard]] std::string_view batch_key(const Argument& argument) noexcept;

struct CommandSpec {
  Command command;
  std::string_view name;
  std::string_view help;
  std::vector<Argument> arguments;
};

/// Every command of the tool, in the order of its help.
[[nodiscard]] std::span<const CommandSpec> command_specs();
/// The command named `name`, or null.
[[nodiscard]] const CommandSpec* find_command(std::string_view name);

/// The texts given for each argument, by argument name (not batch key). A list argument may
/// have several texts (each itself a comma-separated list); any other has one.
using RawArguments = std::map<std::string, std::vector<std::string>, std::less<>>;

/// How messages name arguments: as options (`--tile-address`) or as batch keys
/// (`tile_address`).
enum class Spelling { CommandLine, Batch };

/// Reads and checks `raw` against `spec`. Error: a one-line reason (a missing
/// or repeated argument, a number that is not one or does not fit its type,
/// an unknown wrapper, an `xreq-address` without the combined wrapper or the
/// reverse).
[[nodiscard]] std::expected<Request, std::string> build_request(const CommandSpec& spec, const RawArguments& raw,
                                                                Spelling spelling = Spelling::CommandLine);

/// The command-line spelling of an argument, as the help shows it:
/// `--tile-address`, or `sender` for a positional one.
[[nodiscard]] std::string option_name(const Argument& argument);

/// How `spelling` names `argument` in messages: its option or its batch key.
[[nodiscard]] std::string shown_name(const Argument& argument, Spelling spelling);

/// The argument of `spec` named `name`, or null.
[[nodiscard]] const Argument* find_argument(const CommandSpec& spec, std::string_view name);

}  // namespace velquor::cli
