#pragma once

// Host exchange programs: the wrappers that give a host operation its tile
// prefix and completion, and the assemblers of the host request,
// command-read, host-to-tile and tile-to-host programs.

#include <velquor/encoding.hpp>
#include <velquor/export.hpp>
#include <velquor/host_packets.hpp>

#include <cstdint>
#include <expected>
#include <iosfwd>
#include <span>
#include <vector>

namespace velquor {

/// A host program: the instruction words a tile runs, in order, and the
/// packet words its sends read. Packet word i belongs at byte address
/// `packet_address` + 4 x i of the tile's memory, where `packet_address` is
/// the argument of that name of the assembler that built the program.
struct TileToHostProgram {
  std::vector<std::uint32_t> instructions;  ///< the words the tile runs, in order
  std::vector<std::uint32_t> packet_words;  ///< the packet area, word i at `packet_address` + 4 x i
  /// Equal when both sequences are equal.
  friend bool operator==(const TileToHostProgram&, const TileToHostProgram&) = default;
};

/// `TileToHostProgram { instructions: [...], packet_words: [...] }`, in decimal.
VELQUOR_API std::ostream& operator<<(std::ostream& out, const TileToHostProgram& program);

// ---------------------------------------------------------------------------
// Wrappers
// ---------------------------------------------------------------------------

/// Appends the host completion: `SYNC_ALL_INSTRUCTION`, then the on-chip mux
/// setting 0x640 loaded into special register 0xA0 through register 8.
VELQUOR_API void append_local_host_completion(std::vector<std::uint32_t>& instructions);

/// Runs a host operation (a program that ends with `ROW_RETURN_INSTRUCTION`)
/// on `physical_tile`: selects the tile's host mux, waits on `entry_sync`
/// (placed as given), runs the operation's body, completes and returns. The
/// result has 6 words more than `operation`. Errors, in this order:
/// `Schedule("host target operation return")` when `operation` is empty or
/// does not end with the return word; `HostPacket` for a tile above 4095.
[[nodiscard]] VELQUOR_API std::expected<std::vector<std::uint32_t>, ExchangeError> wrap_host_operation(
    std::uint16_t physical_tile, std::span<const std::uint32_t> operation, std::uint32_t entry_sync);

/// `wrap_host_operation` with entry sync `SYNC_HOST_INSTRUCTION`, for a host
/// request program on its request tile.
[[nodiscard]] VELQUOR_API std::expected<std::vector<std::uint32_t>, ExchangeError> wrap_host_xreq_operation(
    std::uint16_t physical_tile, std::span<const std::uint32_t> operation);

/// `wrap_host_operation` with entry sync `SYNC_ALL_INSTRUCTION`, for a target
/// program on its own tile.
[[nodiscard]] VELQUOR_API std::expected<std::vector<std::uint32_t>, ExchangeError> wrap_host_target_operation(
    std::uint16_t physical_tile, std::span<const std::uint32_t> operation);

/// Runs a target program on `physical_tile` and issues the host request from
/// the same tile: the tile prefix with `SYNC_HOST_INSTRUCTION`, the body's
/// two set-up words, the send of the two request words at
/// `xreq_packet_address` (word 5), the rest of the body, the completion and
/// the return. The result has 7 words more than `operation`. Errors, in this
/// order: `Schedule("local host operation return")` when `operation` is empty
/// or does not end with the return word; `Schedule("local host operation
/// prefix")` when fewer than two words precede the return or the address is
/// not a multiple of 8; `HostPacket` for a tile above 4095;
/// `Schedule("send instruction operand")` for an address of 0x100000 or more.
[[nodiscard]] VELQUOR_API std::expected<std::vector<std::uint32_t>, ExchangeError> wrap_combined_host_operation(
    std::uint16_t physical_tile, std::span<const std::uint32_t> operation, std::uint32_t xreq_packet_address);

// ---------------------------------------------------------------------------
// Assemblers
// ---------------------------------------------------------------------------

/// The host request for `target_physical_tile`: one send of the two-word
/// request bitmap from `packet_address`, then the return. The bitmap has one
/// bit set, at index 2 x row + lane of the target (bits 0 to 23 of word 0,
/// then bits 0 to 31 of word 1). Errors, in this order: `HostPacket` for a
/// tile above 4095, a `packet_address` not a multiple of 8, or a target with
/// no bitmap position (row and lane giving index 56 or more, tiles from
/// 0x700); `Schedule("send instruction operand")` for a `packet_address` of
/// 0x100000 or more.
[[nodiscard]] VELQUOR_API std::expected<TileToHostProgram, ExchangeError> assemble_host_xreq_program(
    std::uint16_t target_physical_tile, std::uint32_t packet_address);

/// A self-contained program for physical tile 0 that reads one command word
/// from `host_offset` in host memory into `destination_address` of the
/// exchange window and then sends it on. Packet words: the request bitmap of
/// tile 0, then the header of the 4-byte host-to-tile packet. Errors, in this
/// order: `HostPacket` for a `packet_address` not a multiple of 8, then every
/// failure of that header; `Schedule("send instruction operand")` when
/// `packet_address` + 8 reaches 0x100000.
[[nodiscard]] VELQUOR_API std::expected<TileToHostProgram, ExchangeError> assemble_host_command_read_program(
    std::uint32_t packet_address, std::uint32_t destination_address, std::uint32_t host_offset);

/// The target program of a host-to-tile transfer: the packets of
/// `plan_host_to_tile` sent as one stream, their headers back to back from
/// `packet_address`, the stream-end bits kept only in the last. Errors, in
/// this order: the planning errors (`HostPacket`); `HostPacket` for a
/// `packet_address` not a multiple of 8; `Schedule("send instruction
/// operand")` for a `packet_address` of 0x100000 or more.
[[nodiscard]] VELQUOR_API std::expected<TileToHostProgram, ExchangeError> assemble_host_to_tile_target_program(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset, std::uint32_t bytes,
    std::uint32_t packet_address);

/// The instructions of a tile-to-host target program: for each chunk the
/// send of its header (at `packet_address` + 8 x index) and of its payload,
/// then `delay(1)`, the send of the closing header at `close_address`, and
/// the end. Errors, in this order: `HostPacket` for an empty chunk list, a
/// `packet_address` not a multiple of 8, or a chunk whose `bytes` is below 4
/// or not a multiple of 4 or whose `tile_address` is not a multiple of 4;
/// `Schedule("send instruction operand")` for the first send that does not
/// encode (an address of 0x100000 or more, a chunk above 256 bytes).
[[nodiscard]] VELQUOR_API std::expected<std::vector<std::uint32_t>, ExchangeError> tile_to_host_target_instructions(
    std::span<const HostTransferChunk> chunks, std::uint32_t packet_address, std::uint32_t close_address);

/// The target program of a tile-to-host transfer: the packets of
/// `plan_tile_to_host`, each header followed by its payload, then a closing
/// zero-byte read naming `command_address`. Packet words: the chunk headers
/// unchanged, then the closing header. Errors, in this order: the planning
/// errors (`HostPacket`); `HostPacket` for a `packet_address` not a multiple
/// of 8, for a closing header address past 0xFFFFFFFF, and for a
/// `command_address` outside the exchange window; the encoder errors of
/// `tile_to_host_target_instructions`.
[[nodiscard]] VELQUOR_API std::expected<TileToHostProgram, ExchangeError> assemble_tile_to_host_target_program(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset, std::uint32_t bytes,
    std::uint32_t packet_address, std::uint32_t command_address);

}  // namespace velquor
