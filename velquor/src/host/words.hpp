#pragma once

// Words and constants shared by the host program wrappers and assemblers.

#include <velquor/encoding.hpp>
#include <velquor/host_packets.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

namespace velquor::detail {

// Register 8 carries values into special registers.
inline constexpr std::uint8_t HOST_VALUE_REGISTER = 8;
// Special register 0xA0 selects the tile's exchange mux: its host mux during
// a host exchange, 0x640 (the on-chip exchange) once the exchange completes.
inline constexpr std::uint8_t MUX_SPECIAL = 0xA0;
inline constexpr std::uint32_t ON_CHIP_MUX = 0x640;
// Special register 0xA6 is set up before a host exchange: to the words a
// host-to-tile stream delivers, and to 1 otherwise.
inline constexpr std::uint8_t HOST_WORDS_SPECIAL = 0xA6;
// Sends that reach the host leave in direction 3.
inline constexpr std::uint32_t HOST_DIRECTION = 3;
// Request bitmaps and packet headers are two words; a send counts minus one.
inline constexpr std::uint32_t TWO_WORDS = 1;
inline constexpr std::uint32_t WORD_BYTES = 4;
// Packet areas hold two-word records, so they start on a doubleword.
inline constexpr std::uint32_t PACKET_ALIGNMENT = 8;
inline constexpr std::uint32_t HEADER_BYTES = 8;

// The checks of the host programs, one function each; the assemblers and
// their explanations (faults.cpp) both call these.

constexpr bool packet_area_misaligned(std::uint32_t packet_address) noexcept {
  return packet_address % PACKET_ALIGNMENT != 0;
}

// The request bitmap has one position per request lane of each row:
// 2 x row + lane. Two words hold positions 0 to 55 (rows 0 to 27).
inline constexpr std::uint32_t REQUEST_POSITIONS = 56;
constexpr std::uint32_t request_bitmap_index(std::uint16_t target_physical_tile) noexcept {
  const std::uint32_t tile = target_physical_tile;
  return 2 * (tile >> 6) + ((tile >> 1) & 1u);
}

// The closing header of a tile-to-host program follows the chunk headers;
// none when its address would pass 0xFFFFFFFF.
constexpr std::optional<std::uint32_t> close_header_address(std::uint32_t packet_address,
                                                            std::size_t chunk_count) noexcept {
  constexpr std::uint64_t ADDRESS_LIMIT = 0xFFFFFFFF;
  const std::uint64_t address = std::uint64_t{packet_address} + std::uint64_t{HEADER_BYTES} * chunk_count;
  if (address > ADDRESS_LIMIT) return std::nullopt;
  return static_cast<std::uint32_t>(address);
}

// A payload send moves whole words, at least one, from a word address.
constexpr bool sendable_chunk(const HostTransferChunk& chunk) noexcept {
  return chunk.bytes >= WORD_BYTES && chunk.bytes % WORD_BYTES == 0 && chunk.tile_address % WORD_BYTES == 0;
}

/// Loads `value` into special register `special` through register 8: two words.
constexpr void append_special_load(std::vector<std::uint32_t>& instructions, std::uint8_t special,
                                   std::uint32_t value) {
  instructions.push_back(setzi_m(HOST_VALUE_REGISTER, value));
  instructions.push_back(put_special_from_m8(special));
}

/// The send of the two words at byte address `address` towards the host.
/// Error: `Schedule("send instruction operand")` from 0x100000.
constexpr std::expected<std::uint32_t, ExchangeError> send_two_words(std::uint32_t address) noexcept {
  return encode_send(TWO_WORDS, HOST_DIRECTION, address / WORD_BYTES);
}

}  // namespace velquor::detail
