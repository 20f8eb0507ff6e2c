#pragma once

// Host packets: the two-word headers that carry data between host memory and
// a tile, the size class of a packet, the host mux and request tile of a
// physical tile, and the chunking of a whole host transfer into packets.

#include <velquor/encoding.hpp>
#include <velquor/export.hpp>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velquor {

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------

/// The size class of one host packet. `Short`: 4 to 60 bytes in 4-byte units,
/// host offset a multiple of 4. `Long`: 64 to 1024 bytes in 64-byte units,
/// host offset a multiple of 64.
enum class HostPacketSize : std::uint8_t { Short = 0, Long = 1 };

/// Writes `Short` or `Long`.
VELQUOR_API std::ostream& operator<<(std::ostream& out, HostPacketSize size);

/// The two header words of a host packet, stored in this order in tile memory.
/// `word0`: kind, size class, route and (for writes into a tile) exchange
/// address. `word1`: route bit, host address and length.
struct HostPacketHeader {
  std::uint32_t word0{};  ///< kind, size class, route, exchange address
  std::uint32_t word1{};  ///< route bit, host address and length
  /// Equal when both words are equal.
  friend bool operator==(const HostPacketHeader&, const HostPacketHeader&) = default;
};

/// `HostPacketHeader { word0: 3422552585, word1: 17 }`, in decimal.
VELQUOR_API std::ostream& operator<<(std::ostream& out, const HostPacketHeader& header);

/// The tiles of a host request: the request tile paired with the target
/// (`target_physical_tile` AND 0x3D) and the target itself.
struct HostHierarchy {
  std::uint16_t xreq_physical_tile{};    ///< the request tile
  std::uint16_t target_physical_tile{};  ///< the target tile
  /// Equal when both tiles are equal.
  friend bool operator==(const HostHierarchy&, const HostHierarchy&) = default;
};

/// `HostHierarchy { xreq_physical_tile: 4, target_physical_tile: 260 }`, in decimal.
VELQUOR_API std::ostream& operator<<(std::ostream& out, const HostHierarchy& hierarchy);

/// One packet of a host transfer: where its first byte lies in the tile and in
/// host memory, its length in bytes and its header.
struct HostTransferChunk {
  std::uint32_t tile_address{};  ///< byte address of the chunk's first byte in the tile
  std::uint32_t host_offset{};   ///< byte offset of its first byte in host memory
  std::uint32_t bytes{};         ///< its length
  HostPacketHeader header{};     ///< its packet header
  /// Equal when every field is equal.
  friend bool operator==(const HostTransferChunk&, const HostTransferChunk&) = default;
};

/// `HostTransferChunk { tile_address: .., host_offset: .., bytes: .., header: HostPacketHeader { .. } }`.
VELQUOR_API std::ostream& operator<<(std::ostream& out, const HostTransferChunk& chunk);

// ---------------------------------------------------------------------------
// Constants
// ---------------------------------------------------------------------------

/// A packet never crosses a multiple of this in host memory.
inline constexpr std::uint32_t HOST_PAGE_BYTES = 4096;
/// The largest packet a tile sends to the host.
inline constexpr std::uint32_t TILE_TO_HOST_MAX_BYTES = 256;
/// Bits 26 and 27 of a host-to-tile `word0`: set on the packet that ends a
/// stream. Every host-to-tile header is built with them set.
inline constexpr std::uint32_t HOST_TO_TILE_STREAM_END_BITS = 0x0C000000;

// ---------------------------------------------------------------------------
// Headers
// ---------------------------------------------------------------------------

/// Succeeds for physical tiles 0 to 4095. Error: `HostPacket` above 4095.
[[nodiscard]] VELQUOR_API std::expected<void, ExchangeError> validate_host_tile(std::uint16_t physical_tile) noexcept;

/// The size class of a packet of `bytes` bytes at `host_offset`: `Short` for
/// 4 to 60 bytes with both values multiples of 4, else `Long` for 64 to 1024
/// bytes with both multiples of 64. Error: `HostPacket` when neither fits.
[[nodiscard]] VELQUOR_API std::expected<HostPacketSize, ExchangeError> host_packet_size(std::uint32_t host_offset,
                                                                                        std::uint32_t bytes) noexcept;

/// The host address and length field of `word1` (bits 0 to 30): the offset in
/// units of the class (4 or 64 bytes) above a 4-bit length in units, 1024
/// long bytes written as 0. The operands are not checked against `size`.
/// Error: `HostPacket` when the packed value is above 0x7FFFFFFF (only a
/// `Short` offset of 0x20000000 or more).
[[nodiscard]] VELQUOR_API std::expected<std::uint32_t, ExchangeError> host_address_length(std::uint32_t host_offset,
                                                                                          std::uint32_t bytes,
                                                                                          HostPacketSize size) noexcept;

/// The route bits of `word0`: the tile shifted right by one from bit 16 up,
/// and its bit 0 in bit 15. Not validated; tiles from 2048 reach bit 26.
[[nodiscard]] constexpr std::uint32_t host_route_word0(std::uint16_t physical_tile) noexcept {
  return (std::uint32_t{physical_tile} >> 1) << 16 | (std::uint32_t{physical_tile} & 1u) << 15;
}

/// The route bit of `word1`: bit 0 of the tile in bit 31. Not validated.
[[nodiscard]] constexpr std::uint32_t host_route_word1(std::uint16_t physical_tile) noexcept {
  return (std::uint32_t{physical_tile} & 1u) << 31;
}

/// The header of a packet of `bytes` bytes from `host_offset` in host memory
/// into `tile_address` of the tile's host-to-tile exchange window, with the
/// stream-end bits set. Only the first byte must lie in the window. Errors
/// (`HostPacket`), in this order: tile above 4095; `tile_address` below
/// 0x50000, not a multiple of 32 or 0x54000 or more; no size class fits; the
/// packed host address above 0x7FFFFFFF.
[[nodiscard]] VELQUOR_API std::expected<HostPacketHeader, ExchangeError> host_to_tile_packet(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset, std::uint32_t bytes) noexcept;

/// The header of a packet of `bytes` bytes from the tile to `host_offset` in
/// host memory. Errors (`HostPacket`), in this order: tile above 4095; no size
/// class fits; the packed host address above 0x7FFFFFFF.
[[nodiscard]] VELQUOR_API std::expected<HostPacketHeader, ExchangeError> tile_to_host_packet(
    std::uint16_t physical_tile, std::uint32_t host_offset, std::uint32_t bytes) noexcept;

/// The header of a read of no bytes, naming `dummy_tile_address` in the
/// host-to-tile exchange window; `word1` holds only the route bit. Errors
/// (`HostPacket`): tile above 4095; an address outside the window or not a
/// multiple of 32.
[[nodiscard]] VELQUOR_API std::expected<HostPacketHeader, ExchangeError> zero_byte_read_packet(
    std::uint16_t physical_tile, std::uint32_t dummy_tile_address) noexcept;

/// The host mux of a tile: 0x600 + (`physical_tile` AND 0x3D), from 0x600 to
/// 0x63D. Error: `HostPacket` for a tile above 4095.
[[nodiscard]] VELQUOR_API std::expected<std::uint32_t, ExchangeError> host_mux_for_tile(
    std::uint16_t physical_tile) noexcept;

/// The request tile of `target_physical_tile` (the target AND 0x3D) and the
/// target. Error: `HostPacket` for a tile above 4095.
[[nodiscard]] VELQUOR_API std::expected<HostHierarchy, ExchangeError> host_hierarchy(
    std::uint16_t target_physical_tile) noexcept;

// ---------------------------------------------------------------------------
// Chunking
// ---------------------------------------------------------------------------

namespace detail {

/// Walks the chunks of a transfer in order and hands each one's tile address,
/// host offset and length to `visit`, which returns `std::expected<void,
/// ExchangeError>`; its first error ends the walk. After each chunk both
/// addresses advance by its length; a sum past 0xFFFFFFFF is `HostPacket`.
/// Every chunk is at least one byte long, so the walk ends after at most
/// `bytes` chunks.
template <class Visit>
[[nodiscard]] std::expected<void, ExchangeError> walk_host_transfer(std::uint32_t tile_address,
                                                                    std::uint32_t host_offset, std::uint32_t bytes,
                                                                    std::uint32_t long_max_bytes, Visit&& visit) {
  // A long packet moves whole 64-byte units from a 64-byte aligned host
  // offset; a short one moves at most 60 bytes. While the host offset is not
  // 64-byte aligned, 32-byte chunks walk it towards alignment.
  constexpr std::uint32_t LONG_UNIT = 64;
  constexpr std::uint32_t SHORT_MAX_BYTES = 60;
  constexpr std::uint32_t UNALIGNED_CHUNK_BYTES = 32;
  constexpr std::uint64_t ADDRESS_LIMIT = 0xFFFFFFFF;
  // A limit below one long unit would round every long chunk down to nothing.
  const bool long_chunks = long_max_bytes >= LONG_UNIT;
  while (bytes != 0) {
    const std::uint32_t page_bytes = HOST_PAGE_BYTES - (host_offset & (HOST_PAGE_BYTES - 1));
    const std::uint32_t available = std::min(bytes, page_bytes);
    std::uint32_t count = 0;
    if (long_chunks && host_offset % LONG_UNIT == 0 && available >= LONG_UNIT) {
      count = std::min(available, long_max_bytes) / LONG_UNIT * LONG_UNIT;
    } else if (available <= SHORT_MAX_BYTES) {
      count = available;
    } else {
      count = UNALIGNED_CHUNK_BYTES;
    }
    if (auto visited = visit(tile_address, host_offset, count); !visited) {
      return std::unexpected(std::move(visited).error());
    }
    if (std::uint64_t{tile_address} + count > ADDRESS_LIMIT || std::uint64_t{host_offset} + count > ADDRESS_LIMIT) {
      return std::unexpected(ExchangeError::HostPacket());
    }
    tile_address += count;
    host_offset += count;
    bytes -= count;
  }
  return {};
}

}  // namespace detail

/// Cuts a transfer of `bytes` bytes between `tile_address` and `host_offset`
/// into packets, in order: no chunk crosses a host page; from a 64-byte
/// aligned host offset with at least 64 bytes left in the page and transfer,
/// a chunk takes as many whole 64-byte units as fit in `long_max_bytes`;
/// otherwise it takes the rest when that is 60 bytes or less, else 32 bytes.
/// A `long_max_bytes` below 64 gives no long chunks at all. Each chunk's
/// header is `packet(tile_address, host_offset, bytes)` of the chunk, which
/// returns `std::expected<HostPacketHeader, ExchangeError>`.
///
/// A plan allocates once, at its exact size, and a failing transfer
/// allocates nothing: a plan of up to 64 chunks is gathered on the stack in
/// one walk; a longer one is walked once to check every header and count the
/// chunks, then built. Errors: the first error of `packet`; `HostPacket` when
/// a chunk's end passes 0xFFFFFFFF in the tile or the host.
template <class Packet>
[[nodiscard]] std::expected<std::vector<HostTransferChunk>, ExchangeError> plan_host_transfer(
    std::uint32_t tile_address, std::uint32_t host_offset, std::uint32_t bytes, std::uint32_t long_max_bytes,
    Packet&& packet) {
  constexpr std::size_t GATHERED_CHUNKS = 64;
  // Left uninitialised: only the first `count` records are written and read.
  struct Gathered {
    std::uint32_t tile_address;
    std::uint32_t host_offset;
    std::uint32_t bytes;
    std::uint32_t word0;
    std::uint32_t word1;
  };
  std::array<Gathered, GATHERED_CHUNKS> gathered;
  std::size_t count = 0;
  const auto walked = detail::walk_host_transfer(
      tile_address, host_offset, bytes, long_max_bytes,
      [&](std::uint32_t tile, std::uint32_t host, std::uint32_t length) -> std::expected<void, ExchangeError> {
        // The 65th chunk stops the gathering; the plan is then built below.
        if (count == GATHERED_CHUNKS) return std::unexpected(ExchangeError::HostPacket());
        const std::expected<HostPacketHeader, ExchangeError> header = packet(tile, host, length);
        if (!header) return std::unexpected(header.error());
        gathered[count++] = {tile, host, length, header->word0, header->word1};
        return {};
      });
  std::vector<HostTransferChunk> chunks;
  if (walked) {
    chunks.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      const Gathered& chunk = gathered[i];
      chunks.push_back({chunk.tile_address, chunk.host_offset, chunk.bytes, {chunk.word0, chunk.word1}});
    }
    return chunks;
  }
  if (count < GATHERED_CHUNKS) return std::unexpected(walked.error());

  std::size_t chunk_count = 0;
  const auto checked = detail::walk_host_transfer(
      tile_address, host_offset, bytes, long_max_bytes,
      [&](std::uint32_t tile, std::uint32_t host, std::uint32_t length) -> std::expected<void, ExchangeError> {
        const std::expected<HostPacketHeader, ExchangeError> header = packet(tile, host, length);
        if (!header) return std::unexpected(header.error());
        ++chunk_count;
        return {};
      });
  if (!checked) return std::unexpected(checked.error());
  chunks.reserve(chunk_count);
  const auto built = detail::walk_host_transfer(
      tile_address, host_offset, bytes, long_max_bytes,
      [&](std::uint32_t tile, std::uint32_t host, std::uint32_t length) -> std::expected<void, ExchangeError> {
        const std::expected<HostPacketHeader, ExchangeError> header = packet(tile, host, length);
        if (!header) return std::unexpected(header.error());
        chunks.push_back(HostTransferChunk{tile, host, length, *header});
        return {};
      });
  if (!built) return std::unexpected(built.error());
  return chunks;
}

/// The packets of a transfer of `bytes` bytes from `host_offset` in host
/// memory to `tile_address` in the tile's host-to-tile exchange window, each
/// at most 1024 bytes with its `host_to_tile_packet` header. Errors
/// (`HostPacket`): `bytes` 0 or not a multiple of 4, `tile_address` not a
/// multiple of 32 or `host_offset` not a multiple of 4 (checked first, before
/// any chunk); then the first chunk header that fails (the tile, or a chunk
/// that starts outside the window or off a 32-byte boundary); an address past
/// 0xFFFFFFFF.
[[nodiscard]] VELQUOR_API std::expected<std::vector<HostTransferChunk>, ExchangeError> plan_host_to_tile(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset, std::uint32_t bytes);

/// The packets of a transfer of `bytes` bytes from `tile_address` in the tile
/// to `host_offset` in host memory, each at most `TILE_TO_HOST_MAX_BYTES`
/// with its `tile_to_host_packet` header. Errors (`HostPacket`): `bytes` 0 or
/// not a multiple of 4, `tile_address` or `host_offset` not a multiple of 4
/// (checked first); then the first chunk header that fails (the tile, or a
/// short chunk at a host offset of 0x20000000 or more); an address past
/// 0xFFFFFFFF.
[[nodiscard]] VELQUOR_API std::expected<std::vector<HostTransferChunk>, ExchangeError> plan_tile_to_host(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset, std::uint32_t bytes);

// ---------------------------------------------------------------------------
// Explaining a refused host packet, transfer or program
// ---------------------------------------------------------------------------

// Each explanation runs the checks of its operation, the same functions in
// the same order, and names the first one that fails; it is for the caller
// who wants words after a `HostPacket` error, and costs the operation nothing.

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
