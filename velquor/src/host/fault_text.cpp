/*
 * Turns a `HostPacketFault` into one sentence for the user. `describe` joins two halves: `subject`
 * names the value that was checked, and `condition_text` says what is wrong with it. The halves
 * have to read as one sentence, so a change to the wording of one must be tried against the other.
 * Nothing is checked here: the numbers come from the fault as it was filled in.
 */
#include <velquor/host_packets.hpp>

#include <spdlog/fmt/fmt.h>

namespace velquor {
namespace {

constexpr std::string_view WINDOW = "the host-to-tile exchange window, 0x50000 to 0x53FFF";

// What fails, said of the value checked.
std::string condition_text(const HostPacketFault& fault) {
  // Each text continues the phrase that `subject` begins, so it starts with a verb or preposition
  // and has no final stop.
  switch (fault.condition) {
    case HostCondition::TileAbove4095: return "is above 4095 (0xFFF): host packets route physical tiles of 12 bits";
    case HostCondition::TransferEmpty: return "moves nothing: a transfer needs at least one 4-byte word";
    case HostCondition::TransferNotWords: return "is not a multiple of 4: host transfers move whole 4-byte words";
    case HostCondition::TileAddressNotWord: return "is not a multiple of 4";
    case HostCondition::TileAddressNotUnit:
      return "is not a multiple of 32: host-to-tile packets land on the 32-byte units of the exchange window";
    case HostCondition::HostOffsetNotWord: return "is not a multiple of 4";
    case HostCondition::BelowExchangeWindow: return fmt::format("lies below {}", WINDOW);
    case HostCondition::PastExchangeWindow: return fmt::format("lies past {}", WINDOW);
    case HostCondition::NoPacketSize:
      // For 4 bytes at host offset 2 the sentence begins "host_offset 0x2 with 4 bytes fits no
      // packet size class".
      return fmt::format(
          "with {} bytes fits no packet size class: a short packet carries 4 to 60 bytes from a multiple of 4, a "
          "long one 64 to 1024 bytes in 64-byte units from a multiple of 64",
          fault.bytes);
    // Only short packets can reach this limit: 0x20000000 >> 2, shifted up by the 4 length bits,
    // is 0x80000000, which is the route bit.
    case HostCondition::HostAddressTooLarge:
      return "is 0x20000000 or more, past the host addresses that a short packet can name";
    case HostCondition::AddressPastEnd: return fmt::format("plus the chunk's {} bytes passes 0xFFFFFFFF", fault.bytes);
    case HostCondition::PacketAddressNotDouble: return "is not a multiple of 8: the packet area holds two-word records";
    case HostCondition::CloseAddressPastEnd:
      return fmt::format("leaves no room below 0xFFFFFFFF for the closing header after {} bytes of chunk headers",
                         fault.bytes);
    // The fault holds the whole tile number, and the row starts at bit 6: tile 1792 is reported as
    // row 28.
    case HostCondition::NoRequestPosition:
      return fmt::format("lies in row {}, and the request bitmap has positions for rows 0 to 27 only",
                         fault.value >> 6);
    case HostCondition::NoChunks: return "is empty";
    case HostCondition::UnsendableChunk:
      return "cannot be sent: a payload is a whole number of 4-byte words, at least one, from a multiple of 4";
  }
  return {};
}

// Tile numbers and byte counts read as decimal, addresses and offsets as hexadecimal.
std::string value_text(HostArgument argument, std::uint32_t value) {
  if (argument == HostArgument::PhysicalTile || argument == HostArgument::Bytes) return fmt::format("{}", value);
  return fmt::format("0x{:X}", value);
}

// The value checked: the argument, or a field of a later chunk of a transfer.
std::string subject(const HostPacketFault& fault, std::string_view argument) {
  if (fault.condition == HostCondition::NoChunks) return std::string(argument);
  // Tested before the `chunk == 0` case below, because here index 0 also names a real chunk of the
  // caller's list.
  if (fault.condition == HostCondition::UnsendableChunk) {
    return fmt::format("chunk {} of {} ({} bytes at tile address 0x{:X})", fault.chunk, argument, fault.bytes,
                       fault.value);
  }
  // Chunk 0 stands for a single packet as well as for the start of a transfer, where the value is
  // the caller's own argument.
  if (fault.chunk == 0) return fmt::format("{} {}", argument, value_text(fault.argument, fault.value));
  // Two names are enough: the transfer walk blames later chunks only for their tile address or
  // their host offset.
  const std::string_view field = fault.argument == HostArgument::TileAddress ? "tile address" : "host offset";
  return fmt::format("chunk {} of the transfer starts at {} 0x{:X}, which", fault.chunk, field, fault.value);
}

}  // namespace

std::string_view host_argument_name(HostArgument argument) noexcept {
  switch (argument) {
    case HostArgument::PhysicalTile: return "physical_tile";
    case HostArgument::TileAddress: return "tile_address";
    case HostArgument::HostOffset: return "host_offset";
    case HostArgument::Bytes: return "bytes";
    case HostArgument::PacketAddress: return "packet_address";
    case HostArgument::CommandAddress: return "command_address";
    case HostArgument::DestinationAddress: return "destination_address";
    case HostArgument::Chunks: return "chunks";
  }
  return {};
}

// A caller whose parameter has another name passes it as `argument`; an empty one selects the name
// from `host_argument_name`.
std::string describe(const HostPacketFault& fault, std::string_view argument) {
  const std::string_view name = argument.empty() ? host_argument_name(fault.argument) : argument;
  std::string text = fmt::format("{} {}", subject(fault, name), condition_text(fault));
  // A later chunk starts off a unit only after a chunk cut short at a page.
  if (fault.chunk > 0 && fault.condition == HostCondition::TileAddressNotUnit) {
    text += " (the chunk before it ends at a 4096-byte host page)";
  }
  return text;
}

}  // namespace velquor
