/*
 * Rewords a library error in terms of the arguments the user typed. An ExchangeError carries
 * little more than a kind, a value or a short message, so `explain_error` picks a helper by kind,
 * and the helper works out again from the request which argument caused it. Schedule errors are
 * split further by their message text. Argument names go through `Context`, which spells them as
 * the caller asks. An empty string means that no explanation was found.
 */
#include "explain.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace velquor::cli {

namespace {

// A send's base-word field holds 18 bits of word address.
constexpr std::uint64_t SEND_ADDRESS_LIMIT = 0x100000;
// Inclusive: a receive at cycle 4095 is accepted, and one at 4096 is reported.
constexpr std::uint32_t LAST_MULTICAST_CYCLE = 4095;

// Holds references to the request and the spec, so it must not outlive the `explain_error` call
// that builds it.
struct Context {
  const Request& request;
  const CommandSpec& spec;
  Spelling spelling;

  // Falls back to the raw name when the command has no such argument, so a message can still be
  // formed.
  std::string name(std::string_view argument) const {
    const Argument* found = find_argument(spec, argument);
    return found == nullptr ? std::string(argument) : shown_name(*found, spelling);
  }
};

// The search result is dereferenced unchecked: each command passed in must have an entry in
// `command_specs()`.
const CommandSpec& spec_of(Command command) {
  const auto specs = command_specs();
  return *std::ranges::find(specs, command, &CommandSpec::command);
}

std::string board(const Topology& topology) {
  return fmt::format("the board has tiles 0 to {}", topology.tile_count() - 1);
}

// The error gives only the tile's number, so the argument at fault is found by comparing that
// number with the request.
std::string unknown_tile(const Context& c, const Topology& topology, std::uint16_t tile) {
  const Request& r = c.request;
  if (r.command == Command::Topology)
    return fmt::format("{} names tile {}, and {}", c.name("tiles"), tile, board(topology));
  // The sender is checked before the receiver.
  const std::string_view which = r.sender == tile ? "sender" : "receiver";
  return fmt::format("{} {} is not a tile: {}", c.name(which), tile, board(topology));
}

// Where each send of the request's host program reads, in the order the
// program is assembled, with the argument that puts it there.
struct SendSite {
  // 64 bits wide, so that adding header offsets to a high packet address goes past the send limit
  // instead of wrapping to a small, valid-looking address.
  std::uint64_t address;
  std::string what;
};

// The order matters, because `send_operand` blames the first site out of range.
std::vector<SendSite> send_sites(const Context& c) {
  const Request& r = c.request;
  std::vector<SendSite> sites;
  const std::string packet = c.name("packet_address");
  switch (r.command) {
    case Command::Xreq:
    case Command::HostToTile:
      sites.push_back({r.packet_address, fmt::format("{} {:#x}", packet, r.packet_address)});
      break;
    case Command::CommandRead:
      sites.push_back({r.packet_address, fmt::format("{} {:#x}", packet, r.packet_address)});
      sites.push_back({std::uint64_t{r.packet_address} + 8, fmt::format("the request header at {} + 8 = {:#x}", packet,
                                                                        std::uint64_t{r.packet_address} + 8)});
      break;
    case Command::TileToHost: {
      const auto chunks = plan_tile_to_host(r.tile, r.tile_address, r.host_offset, r.bytes);
      // Without a chunk plan no chunk or closing header is listed; a combined wrapper's address is
      // still added below.
      if (!chunks) break;
      std::uint64_t header = r.packet_address;
      // Headers are 8 bytes apart, and after the loop `header` is already the closing one. With a
      // packet address of 0x1000 and 3 chunks, the headers are at 0x1000, 0x1008 and 0x1010, and
      // the closing one is at 0x1018.
      for (std::size_t i = 0; i < chunks->size(); ++i, header += 8) {
        sites.push_back({header, fmt::format("the header of chunk {} at {:#x} (from {})", i, header, packet)});
        sites.push_back({(*chunks)[i].tile_address, fmt::format("the data of chunk {} at tile address {:#x} (from {})",
                                                                i, (*chunks)[i].tile_address, c.name("tile_address"))});
      }
      sites.push_back({header, fmt::format("the closing header at {:#x} ({} plus 8 bytes per chunk)", header, packet)});
      break;
    }
    default: break;
  }
  // Listed last because `execute` wraps a program only after assembling it, so the program's own
  // sends are checked before this address.
  if (r.wrap == Wrap::Combined) {
    sites.push_back({r.xreq_address, fmt::format("{} {:#x}", c.name("xreq_address"), r.xreq_address)});
  }
  return sites;
}

// Address 0xFFFFF passes and 0x100000 is reported. The result is empty when every site is in
// range.
std::string send_operand(const Context& c) {
  for (const SendSite& site : send_sites(c)) {
    if (site.address >= SEND_ADDRESS_LIMIT) {
      return fmt::format("{} is past the bytes a send can read, 0x0 to 0xFFFFF", site.what);
    }
  }
  return {};
}

// The multicast's natural start: the earliest cycle at which no receiver
// would receive before cycle 0.
std::int64_t natural_start(const Request& r, const Topology& topology) {
  const std::uint16_t source = topology.logical_to_physical[r.sender];
  // Starting from 0 keeps the result from going negative. Receivers with mux times of -7 and 3
  // give a natural start of 7, and they then receive at cycles 0 and 10.
  std::int32_t earliest = 0;
  for (const std::uint16_t receiver : r.receivers) {
    earliest = std::min(earliest, time_to_mux(source, topology.logical_to_physical[receiver]));
  }
  return -std::int64_t{earliest};
}

// `start` tells which limit was broken: the sender's start cycle or a receiver's cycle. A start
// can be in range while a receive is not: with a natural start of 7, an offset of 4080 and a mux
// time of 10, the start is 4087 but the receive is at 4097. The first such receiver in request
// order is named.
std::string multicast_cycle(const Context& c, const Topology& topology, bool start) {
  const Request& r = c.request;
  const std::int64_t natural = natural_start(r, topology);
  const std::string offset = c.name("offset");
  if (start) {
    return fmt::format("{} {} puts the start at cycle {}, and a multicast starts by cycle {} (without {} at cycle {})",
                       offset, r.offset, natural + r.offset, LAST_MULTICAST_CYCLE, offset, natural);
  }
  const std::uint16_t source = topology.logical_to_physical[r.sender];
  for (const std::uint16_t receiver : r.receivers) {
    const std::int32_t mux = time_to_mux(source, topology.logical_to_physical[receiver]);
    if (natural + r.offset + mux > LAST_MULTICAST_CYCLE) {
      return fmt::format("{} {} makes tile {} receive at cycle {}, past cycle {}", offset, r.offset, receiver,
                         natural + r.offset + mux, LAST_MULTICAST_CYCLE);
    }
  }
  return {};
}

// Runs the library's explain function that matches the assembler `execute` used, with the same
// arguments, to learn which argument is at fault.
std::string host_packet(const Context& c) {
  const Request& r = c.request;
  std::optional<HostPacketFault> fault;
  switch (r.command) {
    case Command::HostToTile:
      fault = explain_host_to_tile_target_program(r.tile, r.tile_address, r.host_offset, r.bytes, r.packet_address);
      break;
    case Command::TileToHost:
      fault = explain_tile_to_host_target_program(r.tile, r.tile_address, r.host_offset, r.bytes, r.packet_address,
                                                  r.command_address);
      break;
    case Command::Xreq: fault = explain_host_xreq_program(r.tile, r.packet_address); break;
    case Command::CommandRead:
      fault = explain_host_command_read_program(r.packet_address, r.destination_address, r.host_offset);
      break;
    default: break;
  }
  // Then the wrapper, which checks its tile.
  if (!fault) fault = explain_host_tile(r.tile);
  if (!fault) return {};
  // Indexed by the numeric value of `fault->argument`, so the names must stay in the order of that
  // enumeration and cover all its values.
  const std::string_view names[] = {"tile",           "tile_address",    "host_offset",         "bytes",
                                    "packet_address", "command_address", "destination_address", "chunks"};
  return describe(*fault, c.name(names[static_cast<std::size_t>(fault->argument)]));
}

// Matches the library's messages by exact text. If one is reworded there, its case here stops
// matching and the explanation becomes empty.
std::string schedule(const Context& c, const ExchangeError& error, const Topology& topology) {
  const std::string_view message = error.message();
  if (message == "multicast start cycle") return multicast_cycle(c, topology, true);
  if (message == "multicast receive cycle") return multicast_cycle(c, topology, false);
  if (message == "send instruction operand") return send_operand(c);
  if (message == "plan event horizon overflow") {
    return "the words' advances add up to more than 4294967295 cycles, the longest timeline a listing counts";
  }
  if (message == "local host operation prefix") {
    const Request& r = c.request;
    // One message covers two causes, so alignment is tested first: 0x1004 leaves 4 and is reported
    // as misaligned. With an aligned address, the cause left is a program without the set-up
    // words.
    if (r.xreq_address % 8 != 0) {
      return fmt::format("{} {:#x} is not a multiple of 8", c.name("xreq_address"), r.xreq_address);
    }
    return fmt::format(
        "{} combined puts the request send after a target program's two set-up words, and the {} "
        "program has none; wrap it with xreq",
        c.name("wrap"), c.spec.name);
  }
  return {};
}

}  // namespace

std::string explain_error(const Request& request, const ExchangeError& error, const Topology& topology,
                          Spelling spelling) {
  const Context c{request, spec_of(request.command), spelling};
  switch (error.kind()) {
    case ErrorKind::Tile: return unknown_tile(c, topology, static_cast<std::uint16_t>(error.value()));
    case ErrorKind::DuplicateTile:
      // Both arguments hold the same number here, so printing the sender's is enough.
      return fmt::format("{} and {} are both tile {}; a point-to-point transfer needs two tiles", c.name("sender"),
                         c.name("receiver"), request.sender);
    case ErrorKind::Count:
      return fmt::format("{} {} is outside 1 to {}, the words one transfer moves", c.name("words"), error.value(),
                         MAX_TRANSFER_WORDS);
    case ErrorKind::ReceiverSet: {
      // The error does not say what is wrong with the set, so the receivers are examined again.
      const auto fault = explain_receiver_set(topology, request.sender, request.receivers);
      return fault ? describe(*fault, c.name("to")) : std::string{};
    }
    case ErrorKind::Schedule: return schedule(c, error, topology);
    case ErrorKind::HostPacket: return host_packet(c);
    case ErrorKind::Address: break;
  }
  return {};
}

}  // namespace velquor::cli
