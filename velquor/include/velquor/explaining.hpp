#pragma once

// Explanations of the refusals that carry no payload: which receiver of a
// multicast is refused and why, and which condition of a host packet,
// transfer or program fails. Each explanation runs the checks of its
// operation, the same functions in the same order, and names the first one
// that fails; it is for the caller who wants words after an error, and costs
// the operation itself nothing.

#include <velquor/export.hpp>
#include <velquor/host_packets.hpp>
#include <velquor/planning.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velquor {

// ---------------------------------------------------------------------------
// Multicast receivers
// ---------------------------------------------------------------------------

/// Why `Topology::multicast` refuses an entry of its receiver list.
enum class ReceiverCondition : std::uint8_t {
  Empty,        ///< The list names no tile at all.
  UnknownTile,  ///< The entry is not a logical tile of the topology.
  Sender,       ///< The entry is the sender itself.
  Repeat,       ///< The entry repeats an earlier entry.
};

/// The first receiver that a multicast refuses, and why.
struct ReceiverSetFault {
  ReceiverCondition condition{};  ///< the check that fails
  std::size_t index = 0;          ///< position of the entry in the list (0 for `Empty`)
  std::uint16_t tile = 0;         ///< the entry (the sender for `Empty`)
  std::size_t first_index = 0;    ///< `Repeat`: position of the earlier entry
  std::size_t tile_count = 0;     ///< the topology's tile count: tiles run from 0 to this less one
  /// Equal when every field is equal.
  friend bool operator==(const ReceiverSetFault&, const ReceiverSetFault&) = default;
};

/// The first entry of `receiver_logical` that `topology.multicast` refuses
/// with `ReceiverSet`, walking the list as the multicast does; nothing when
/// the list is accepted. The sender is not itself checked (an unknown sender
/// is `Tile`, reported before the receivers).
[[nodiscard]] VELQUOR_API std::optional<ReceiverSetFault> explain_receiver_set(
    const Topology& topology, std::uint16_t sender_logical, std::span<const std::uint16_t> receiver_logical);

/// The fault in words, naming the receiver list `list` (by default as the
/// multicast's parameter): "receiver_logical names tile 1472, and the board
/// has tiles 0 to 1471", "tile 5 appears twice in receiver_logical", "the
/// sender 0 is also in receiver_logical", "receiver_logical names no tile".
[[nodiscard]] VELQUOR_API std::string describe(const ReceiverSetFault& fault,
                                               std::string_view list = "receiver_logical");

// ---------------------------------------------------------------------------
// Host packets, transfers and programs
// ---------------------------------------------------------------------------

/// One check of the host operations, named by the condition that fails it.
/// Every one of them is reported as `HostPacket`.
enum class HostCondition : std::uint8_t {
  TileAbove4095,           ///< A physical tile above 4095: host headers route 12-bit tiles.
  TransferEmpty,           ///< A transfer of 0 bytes.
  TransferNotWords,        ///< A transfer length that is not a multiple of 4.
  TileAddressNotWord,      ///< A tile address that is not a multiple of 4.
  TileAddressNotUnit,      ///< A tile address that is not a multiple of 32 (a unit of the exchange window).
  HostOffsetNotWord,       ///< A host offset that is not a multiple of 4.
  BelowExchangeWindow,     ///< A tile address below the exchange window (0x50000).
  PastExchangeWindow,      ///< A tile address at or past the end of the exchange window (0x54000).
  NoPacketSize,            ///< A host offset and length that fit neither packet size class.
  HostAddressTooLarge,     ///< A short packet at a host offset of 0x20000000 or more.
  AddressPastEnd,          ///< A chunk whose end passes 0xFFFFFFFF in the tile or the host.
  PacketAddressNotDouble,  ///< A packet area address that is not a multiple of 8.
  CloseAddressPastEnd,     ///< A closing header whose address would pass 0xFFFFFFFF.
  NoRequestPosition,       ///< A target tile with no position in the request bitmap.
  NoChunks,                ///< An empty chunk list.
  UnsendableChunk,         ///< A chunk whose payload cannot be sent in whole words.
};

/// The argument of a host operation that a fault concerns.
enum class HostArgument : std::uint8_t {
  PhysicalTile,        ///< `physical_tile`, `target_physical_tile`
  TileAddress,         ///< `tile_address`
  HostOffset,          ///< `host_offset`
  Bytes,               ///< `bytes`
  PacketAddress,       ///< `packet_address`
  CommandAddress,      ///< `command_address`, `dummy_tile_address`
  DestinationAddress,  ///< `destination_address`
  Chunks,              ///< `chunks`
};

/// The parameter name of `argument` in the library's operations, for messages.
[[nodiscard]] VELQUOR_API std::string_view host_argument_name(HostArgument argument) noexcept;

/// The first host check that fails, and on what.
struct HostPacketFault {
  HostCondition condition{};  ///< the check that fails
  HostArgument argument{};    ///< the argument it concerns
  std::uint32_t value = 0;    ///< the value checked: the argument's, or the chunk's own
  std::size_t chunk = 0;      ///< the chunk of a transfer whose check fails; 0 for the arguments themselves
  std::uint32_t bytes = 0;    ///< the length that goes with `value` (`NoPacketSize`, `HostAddressTooLarge`,
                              ///< `AddressPastEnd`, `CloseAddressPastEnd`, `UnsendableChunk`); else 0
  /// Equal when every field is equal.
  friend bool operator==(const HostPacketFault&, const HostPacketFault&) = default;
};

/// The fault in words, naming its argument `argument` (by default by its
/// parameter name), e.g. "packet_address 0x50164 is not a multiple of 8", or
/// for a later chunk of a transfer "chunk 1 of the transfer starts at tile
/// address 0x50024, which is not a multiple of 32 ...".
[[nodiscard]] VELQUOR_API std::string describe(const HostPacketFault& fault, std::string_view argument = {});

/// Why `validate_host_tile` (and with it `host_mux_for_tile`,
/// `host_hierarchy` and the wrappers' tile) refuses `physical_tile`.
[[nodiscard]] VELQUOR_API std::optional<HostPacketFault> explain_host_tile(std::uint16_t physical_tile) noexcept;

/// Why `host_to_tile_packet` refuses its arguments; nothing when it accepts them.
[[nodiscard]] VELQUOR_API std::optional<HostPacketFault> explain_host_to_tile_packet(std::uint16_t physical_tile,
                                                                                     std::uint32_t tile_address,
                                                                                     std::uint32_t host_offset,
                                                                                     std::uint32_t bytes) noexcept;

/// Why `tile_to_host_packet` refuses its arguments; nothing when it accepts them.
[[nodiscard]] VELQUOR_API std::optional<HostPacketFault> explain_tile_to_host_packet(std::uint16_t physical_tile,
                                                                                     std::uint32_t host_offset,
                                                                                     std::uint32_t bytes) noexcept;

/// Why `zero_byte_read_packet` refuses its arguments; nothing when it accepts them.
[[nodiscard]] VELQUOR_API std::optional<HostPacketFault> explain_zero_byte_read_packet(
    std::uint16_t physical_tile, std::uint32_t dummy_tile_address) noexcept;

/// Why `plan_host_to_tile` fails: its arguments, or the first chunk whose
/// header fails, or a chunk that runs past 0xFFFFFFFF. Nothing when it succeeds.
[[nodiscard]] VELQUOR_API std::optional<HostPacketFault> explain_plan_host_to_tile(std::uint16_t physical_tile,
                                                                                   std::uint32_t tile_address,
                                                                                   std::uint32_t host_offset,
                                                                                   std::uint32_t bytes);

/// Why `plan_tile_to_host` fails, as `explain_plan_host_to_tile`.
[[nodiscard]] VELQUOR_API std::optional<HostPacketFault> explain_plan_tile_to_host(std::uint16_t physical_tile,
                                                                                   std::uint32_t tile_address,
                                                                                   std::uint32_t host_offset,
                                                                                   std::uint32_t bytes);

/// Why `assemble_host_xreq_program` fails with `HostPacket`; nothing when it
/// succeeds or fails otherwise.
[[nodiscard]] VELQUOR_API std::optional<HostPacketFault> explain_host_xreq_program(
    std::uint16_t target_physical_tile, std::uint32_t packet_address) noexcept;

/// Why `assemble_host_command_read_program` fails with `HostPacket`; nothing
/// when it succeeds or fails otherwise.
[[nodiscard]] VELQUOR_API std::optional<HostPacketFault> explain_host_command_read_program(
    std::uint32_t packet_address, std::uint32_t destination_address, std::uint32_t host_offset) noexcept;

/// Why `assemble_host_to_tile_target_program` fails with `HostPacket`;
/// nothing when it succeeds or fails otherwise.
[[nodiscard]] VELQUOR_API std::optional<HostPacketFault> explain_host_to_tile_target_program(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset, std::uint32_t bytes,
    std::uint32_t packet_address);

/// Why `tile_to_host_target_instructions` fails with `HostPacket`; nothing
/// when it succeeds or fails otherwise.
[[nodiscard]] VELQUOR_API std::optional<HostPacketFault> explain_tile_to_host_target_instructions(
    std::span<const HostTransferChunk> chunks, std::uint32_t packet_address) noexcept;

/// Why `assemble_tile_to_host_target_program` fails with `HostPacket`;
/// nothing when it succeeds or fails otherwise.
[[nodiscard]] VELQUOR_API std::optional<HostPacketFault> explain_tile_to_host_target_program(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset, std::uint32_t bytes,
    std::uint32_t packet_address, std::uint32_t command_address);

}  // namespace velquor
