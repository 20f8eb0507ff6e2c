#pragma once

// Words and constants shared by the host program wrappers and assemblers.

#include <velquor/encoding.hpp>

#include <cstdint>
#include <expected>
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
