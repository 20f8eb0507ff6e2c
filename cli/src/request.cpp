/*
 * Turns raw argument texts into a typed `Request`, driven by one static table of commands. Each
 * argument in the table carries a pointer to the `Request` member it fills, and the type of that
 * member selects how the text is parsed. `build_request` takes a command's spec and the texts
 * keyed by argument name, rejects unknown names, fills the members, and finally checks the rule
 * that ties `wrap` to `xreq_address`. Its messages name arguments in the spelling the caller asks
 * for.
 */
#include "request.hpp"

#include "numbers.hpp"

#include <velquor/exchange.hpp>

#include <algorithm>
#include <type_traits>

namespace velquor::cli {

// `assign` compares input with these names as well, so changing one here changes what the tool
// accepts. The return after the switch covers a value outside the enumeration.
std::string_view wrap_name(Wrap wrap) noexcept {
  switch (wrap) {
    case Wrap::None: return "none";
    case Wrap::Target: return "target";
    case Wrap::Xreq: return "xreq";
    case Wrap::Combined: return "combined";
  }
  return "none";
}

namespace {

using R = Request;

// Built on the first call and kept until the program ends, so the spans and pointers handed out
// from it stay valid. An argument's values follow the field order of `Argument`: name, target,
// required, positional, help, then optionally batch key and alias; the multicast `to` has the key
// `receivers` and the alias `to`. A name is unique only within its command: `words` is a count for
// `p2p` but a list of instruction words for `disasm`.
const std::vector<CommandSpec>& table() {
  static const std::vector<CommandSpec> commands{
      {Command::P2p,
       "p2p",
       "Plan a point-to-point transfer between two logical tiles",
       {
           {"sender", &R::sender, true, true, "Logical tile that sends"},
           {"receiver", &R::receiver, true, true, "Logical tile that receives"},
           {"words", &R::words, true, false, "Number of 32-bit words (1 to 4148)"},
       }},
      {Command::Multicast,
       "multicast",
       "Plan a multicast from one logical tile to several",
       {
           {"sender", &R::sender, true, true, "Logical tile that sends"},
           {"to", &R::receivers, true, false, "Receiving logical tiles: commas and ranges, e.g. 274,1286 or 1-1471",
            "receivers", "to"},
           {"words", &R::words, true, false, "Number of 32-bit words (1 to 4148)"},
           {"offset", &R::offset, false, false, "Cycles by which the transfer starts later (default 0)"},
       }},
      {Command::HostToTile,
       "host-to-tile",
       "Assemble the target program of a host-to-tile transfer",
       {
           {"tile", &R::tile, true, false, "Physical tile that receives"},
           {"tile_address", &R::tile_address, true, false, "First byte address in the tile's exchange window"},
           {"host_offset", &R::host_offset, true, false, "First byte offset in host memory"},
           {"bytes", &R::bytes, true, false, "Length of the transfer in bytes"},
           {"packet_address", &R::packet_address, true, false, "Byte address of the packet area, a multiple of 8"},
           {"wrap", &R::wrap, false, false, "Wrap the program: target, xreq or combined"},
           {"xreq_address", &R::xreq_address, false, false, "Byte address of the request words (--wrap combined)"},
       }},
      {Command::TileToHost,
       "tile-to-host",
       "Assemble the target program of a tile-to-host transfer",
       {
           {"tile", &R::tile, true, false, "Physical tile that sends"},
           {"tile_address", &R::tile_address, true, false, "First byte address of the data in the tile"},
           {"host_offset", &R::host_offset, true, false, "First byte offset in host memory"},
           {"bytes", &R::bytes, true, false, "Length of the transfer in bytes"},
           {"packet_address", &R::packet_address, true, false, "Byte address of the packet area, a multiple of 8"},
           {"command_address", &R::command_address, true, false, "Tile address named by the closing read packet"},
           {"wrap", &R::wrap, false, false, "Wrap the program: target, xreq or combined"},
           {"xreq_address", &R::xreq_address, false, false, "Byte address of the request words (--wrap combined)"},
       }},
      {Command::Xreq,
       "xreq",
       "Assemble the host request program for a target tile",
       {
           {"tile", &R::tile, true, false, "Physical tile that the host exchange is for"},
           {"packet_address", &R::packet_address, true, false, "Byte address of the request bitmap, a multiple of 8"},
           {"wrap", &R::wrap, false, false, "Wrap the program: target, xreq or combined"},
           {"xreq_address", &R::xreq_address, false, false, "Byte address of the request words (--wrap combined)"},
       }},
      {Command::CommandRead,
       "command-read",
       "Assemble the program of physical tile 0 that reads a command word from the host",
       {
           {"packet_address", &R::packet_address, true, false, "Byte address of the packet area, a multiple of 8"},
           {"destination_address", &R::destination_address, true, false,
            "Tile address that receives the command word, in the exchange window"},
           {"host_offset", &R::host_offset, true, false, "Byte offset of the command word in host memory"},
       }},
      {Command::Topology,
       "topology",
       "Map logical tiles to physical tiles, with row and column group",
       {
           {"tiles", &R::tiles, false, true, "Logical tiles or ranges (default: all)"},
       }},
      {Command::Disasm,
       "disasm",
       "Disassemble instruction words, from the arguments or else standard input",
       {
           {"words", &R::instruction_words, false, true,
            "Instruction words in hexadecimal, 0x optional; read from standard input when none"},
           {"decimal", &R::decimal, false, false, "Read the words as decimal numbers (hexadecimal only after 0x)"},
       }},
  };
  return commands;
}

// Parses `texts` into one member, with the branch chosen at compile time from the member's type.
// List types append every text in order; the others read only the first, so the caller must pass
// at least one. A list that fails midway can leave earlier values in `request`, which the caller
// then discards. A new type in `Target` needs its own branch here, or it falls into the final one
// for numbers.
template <class Member>
std::expected<void, std::string> assign(Request& request, Member Request::* member,
                                        const std::vector<std::string>& texts) {
  if constexpr (std::is_same_v<Member, std::vector<std::uint16_t>>) {
    for (const std::string& text : texts) {
      if (auto appended = velquor::append_tile_list(text, request.*member); !appended) return appended;
    }
  } else if constexpr (std::is_same_v<Member, std::vector<std::uint32_t>>) {
    for (const std::string& text : texts) {
      // `request.decimal` must already be settled, since the text `10` means 16 in hexadecimal and
      // 10 in decimal.
      const auto word = parse_word(text, request.decimal);
      if (!word) return std::unexpected(word.error());
      (request.*member).push_back(*word);
    }
  } else if constexpr (std::is_same_v<Member, bool>) {
    // Flags arrive as text too, and only these two exact spellings count; `1` or `True` is an
    // error.
    const std::string& text = texts.front();
    if (text != "true" && text != "false") return std::unexpected(quote_text(text) + " is not true or false");
    request.*member = text == "true";
  } else if constexpr (std::is_same_v<Member, Wrap>) {
    const std::string& text = texts.front();
    // `Wrap::None` is left out on purpose of the accepted names: the text `none` is refused, and
    // no wrapper is requested by omitting the argument.
    const Wrap wraps[] = {Wrap::Target, Wrap::Xreq, Wrap::Combined};
    const auto* found = std::find_if(std::begin(wraps), std::end(wraps), [&](Wrap w) { return wrap_name(w) == text; });
    if (found == std::end(wraps))
      return std::unexpected(concat({quote_text(text), " is not one of target, xreq, combined"}));
    request.*member = *found;
  } else {
    // Called on the spot. Only one return survives for a given member type, so the result has the
    // type of the matching parser and the value already has the member's width.
    const auto value = [&] {
      if constexpr (std::is_same_v<Member, std::uint16_t>) {
        return parse_u16(texts.front());
      } else {
        return parse_u32(texts.front());
      }
    }();
    if (!value) return std::unexpected(value.error());
    request.*member = *value;
  }
  return {};
}

}  // namespace

// `build_request` relies on this to decide whether an argument may have several texts, or be given
// with none at all.
bool is_list(const Target& target) noexcept {
  return std::holds_alternative<std::vector<std::uint16_t> Request::*>(target) ||
         std::holds_alternative<std::vector<std::uint32_t> Request::*>(target);
}

bool is_flag(const Target& target) noexcept { return std::holds_alternative<bool Request::*>(target); }

// For the multicast `to` this gives `receivers`; for an argument with no separate key, such as
// `sender`, it gives the name itself.
std::string_view batch_key(const Argument& argument) noexcept {
  return argument.key.empty() ? argument.name : argument.key;
}

std::span<const CommandSpec> command_specs() { return table(); }

// Matches the name only, not the batch key or alias: `receivers` is not found in the multicast
// spec, but `to` is. The pointer refers into `spec` and lives no longer than its arguments.
const Argument* find_argument(const CommandSpec& spec, std::string_view name) {
  const auto found = std::ranges::find(spec.arguments, name, &Argument::name);
  return found == spec.arguments.end() ? nullptr : &*found;
}

// The match is exact and case-sensitive, and the result points into the static table, so callers
// may keep it.
const CommandSpec* find_command(std::string_view name) {
  for (const CommandSpec& spec : table()) {
    if (spec.name == name) return &spec;
  }
  return nullptr;
}

// `tile_address` becomes `--tile-address`; a positional name is returned unchanged, with no dashes
// added.
std::string option_name(const Argument& argument) {
  std::string name(argument.name);
  if (argument.positional) return name;
  std::ranges::replace(name, '_', '-');
  return concat({"--", name});
}

std::string shown_name(const Argument& argument, Spelling spelling) {
  return spelling == Spelling::Batch ? std::string(batch_key(argument)) : option_name(argument);
}

// The first error ends the work and the partly filled request is dropped. Unknown names are
// reported before missing ones, and the remaining errors follow the order built below, not the
// order in which the user gave the arguments.
std::expected<Request, std::string> build_request(const CommandSpec& spec, const RawArguments& raw, Spelling spelling) {
  const auto shown = [spelling](const Argument& argument) { return shown_name(argument, spelling); };
  Request request;
  request.command = spec.command;
  for (const auto& [name, texts] : raw) {
    if (find_argument(spec, name) == nullptr)
      return std::unexpected(concat({quote_text(name), " is not an argument of ", spec.name}));
  }
  // Flags first: they decide how the other arguments read (`decimal` words).
  std::vector<const Argument*> order;
  // Two passes keep the table order within each group; for `disasm` the result is `decimal`, then
  // `words`.
  for (const Argument& argument : spec.arguments) {
    if (is_flag(argument.target)) order.push_back(&argument);
  }
  for (const Argument& argument : spec.arguments) {
    if (!is_flag(argument.target)) order.push_back(&argument);
  }
  for (const Argument* each : order) {
    const Argument& argument = *each;
    const auto given = raw.find(argument.name);
    // A single-valued argument with no texts counts as not given, which also protects `front()` in
    // `assign`. A list with no texts counts as given, so it passes even when required and leaves
    // its member empty. Optional arguments that are skipped keep the defaults of `Request`, such
    // as an `offset` of 0.
    if (given == raw.end() || (given->second.empty() && !is_list(argument.target))) {
      if (argument.required) return std::unexpected(shown(argument) + " is required");
      continue;
    }
    // `assign` would read only the first text and silently drop the rest, so a repeated value is
    // refused here.
    if (given->second.size() > 1 && !is_list(argument.target)) {
      return std::unexpected(shown(argument) + " takes one value");
    }
    // The visit hands `assign` the concrete member pointer, which selects the instantiation and
    // with it the parser.
    const auto assigned =
        std::visit([&](auto member) { return assign(request, member, given->second); }, argument.target);
    if (!assigned) return std::unexpected(concat({shown(argument), ": ", assigned.error()}));
  }
  // Presence is taken from `raw` because 0 is both the default and a possible address, so the
  // stored value cannot tell whether one was given. Commands without these arguments pass both
  // checks: `wrap` stays `None`, and a stray `xreq_address` was already refused as unknown.
  const bool has_xreq_address = raw.contains("xreq_address");
  if (request.wrap == Wrap::Combined && !has_xreq_address) {
    return std::unexpected(spelling == Spelling::Batch ? "wrap combined needs xreq_address"
                                                       : "--wrap combined needs --xreq-address");
  }
  if (request.wrap != Wrap::Combined && has_xreq_address) {
    return std::unexpected(spelling == Spelling::Batch ? "xreq_address goes only with wrap combined"
                                                       : "--xreq-address goes only with --wrap combined");
  }
  return request;
}

}  // namespace velquor::cli
