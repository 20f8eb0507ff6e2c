#pragma once

// Building host packet headers. Inline, so that the transfer planners build
// each chunk's header without a call; the exported header functions are
// these.

#include <velquor/host_packets.hpp>

#include <cstdint>
#include <expected>
#include <optional>

namespace velquor::detail {

// Host headers carry 12-bit physical tile numbers.
inline constexpr std::uint16_t MAX_HOST_TILE = 0x0FFF;

// Packet kinds in word0: bit 29 marks a long packet; host-to-tile kinds carry
// the stream-end bits 26 and 27.
inline constexpr std::uint32_t HOST_TO_TILE_SHORT = 0xCC000200;
inline constexpr std::uint32_t HOST_TO_TILE_LONG = 0xEC000200;
inline constexpr std::uint32_t TILE_TO_HOST_SHORT = 0x80000000;
inline constexpr std::uint32_t TILE_TO_HOST_LONG = 0xA0000000;

// The host-to-tile exchange window: 512 units of 32 bytes from 0x50000.
inline constexpr std::uint32_t EXCHANGE_WINDOW_BASE = 0x50000;
inline constexpr std::uint32_t EXCHANGE_WINDOW_END = 0x54000;
inline constexpr std::uint32_t EXCHANGE_UNIT_BYTES = 32;

inline constexpr std::uint32_t SHORT_UNIT_BYTES = 4;
inline constexpr std::uint32_t SHORT_MAX_BYTES = 60;
inline constexpr std::uint32_t LONG_UNIT_BYTES = 64;
inline constexpr std::uint32_t LONG_MAX_BYTES = 1024;
// The length field holds 4 bits above which the host address starts; a full
// long packet (16 units) wraps to 0.
inline constexpr unsigned LENGTH_BITS = 4;
// Bit 31 of word1 is the route bit.
inline constexpr std::uint64_t MAX_ADDRESS_LENGTH = 0x7FFFFFFF;

// The checks of the header builders, one function each. The builders and
// their explanations (faults.cpp) both call these, in the same order; a
// check's failure is the condition named beside it.

inline std::optional<HostCondition> host_tile_condition(std::uint16_t physical_tile) noexcept {
  if (physical_tile > MAX_HOST_TILE) return HostCondition::TileAbove4095;
  return std::nullopt;
}

inline std::expected<void, ExchangeError> check_host_tile(std::uint16_t physical_tile) noexcept {
  if (host_tile_condition(physical_tile)) return std::unexpected(ExchangeError::HostPacket());
  return {};
}

// The size class of a packet. Its failure is the check `NoPacketSize`.
inline std::expected<HostPacketSize, ExchangeError> packet_size(std::uint32_t host_offset,
                                                                std::uint32_t bytes) noexcept {
  if (bytes >= SHORT_UNIT_BYTES && bytes <= SHORT_MAX_BYTES && host_offset % SHORT_UNIT_BYTES == 0 &&
      bytes % SHORT_UNIT_BYTES == 0) {
    return HostPacketSize::Short;
  }
  if (bytes >= LONG_UNIT_BYTES && bytes <= LONG_MAX_BYTES && host_offset % LONG_UNIT_BYTES == 0 &&
      bytes % LONG_UNIT_BYTES == 0) {
    return HostPacketSize::Long;
  }
  return std::unexpected(ExchangeError::HostPacket());
}

// The packed host address and length. Its failure, a value that would reach
// the route bit, is the check `HostAddressTooLarge`.
inline std::expected<std::uint32_t, ExchangeError> address_length(std::uint32_t host_offset, std::uint32_t bytes,
                                                                  HostPacketSize size) noexcept {
  const bool is_long = size == HostPacketSize::Long;
  const unsigned shift = is_long ? 6 : 2;
  const std::uint32_t length = is_long && bytes == LONG_MAX_BYTES ? 0 : bytes >> shift;
  const std::uint64_t packed = std::uint64_t{host_offset >> shift} << LENGTH_BITS | length;
  if (packed > MAX_ADDRESS_LENGTH) return std::unexpected(ExchangeError::HostPacket());
  return static_cast<std::uint32_t>(packed);
}

// The exchange address of a tile address in the host-to-tile window, in
// 32-byte units. Error: `HostPacket` outside the window or off a unit.
inline std::expected<std::uint32_t, ExchangeError> exchange_address(std::uint32_t tile_address) noexcept {
  if (tile_address < EXCHANGE_WINDOW_BASE || tile_address % EXCHANGE_UNIT_BYTES != 0 ||
      tile_address >= EXCHANGE_WINDOW_END) {
    return std::unexpected(ExchangeError::HostPacket());
  }
  return (tile_address - EXCHANGE_WINDOW_BASE) / EXCHANGE_UNIT_BYTES;
}

// Which limit of the window a tile address that `exchange_address` refuses
// fails first, in the order it tests them.
inline HostCondition window_condition(std::uint32_t tile_address) noexcept {
  if (tile_address < EXCHANGE_WINDOW_BASE) return HostCondition::BelowExchangeWindow;
  if (tile_address % EXCHANGE_UNIT_BYTES != 0) return HostCondition::TileAddressNotUnit;
  return HostCondition::PastExchangeWindow;
}

// A check that fails, with the argument it concerns.
struct ArgumentCondition {
  HostCondition condition;
  HostArgument argument;
};

// The checks of a transfer before its first chunk, in order: whole words,
// the tile address on `tile_alignment` bytes, the host offset on a word,
// then the tile (which the first chunk's header would check first).
inline std::optional<ArgumentCondition> transfer_condition(std::uint16_t physical_tile, std::uint32_t tile_address,
                                                           std::uint32_t host_offset, std::uint32_t bytes,
                                                           std::uint32_t tile_alignment) noexcept {
  if (bytes == 0) return ArgumentCondition{HostCondition::TransferEmpty, HostArgument::Bytes};
  if (bytes % SHORT_UNIT_BYTES != 0) return ArgumentCondition{HostCondition::TransferNotWords, HostArgument::Bytes};
  if (tile_address % tile_alignment != 0) {
    const HostCondition misaligned =
        tile_alignment == EXCHANGE_UNIT_BYTES ? HostCondition::TileAddressNotUnit : HostCondition::TileAddressNotWord;
    return ArgumentCondition{misaligned, HostArgument::TileAddress};
  }
  if (host_offset % SHORT_UNIT_BYTES != 0) {
    return ArgumentCondition{HostCondition::HostOffsetNotWord, HostArgument::HostOffset};
  }
  if (const auto tile = host_tile_condition(physical_tile)) {
    return ArgumentCondition{*tile, HostArgument::PhysicalTile};
  }
  return std::nullopt;
}

// word1 of a data packet: the route bit above the packed host address and length.
inline std::expected<std::uint32_t, ExchangeError> data_word1(std::uint16_t physical_tile, std::uint32_t host_offset,
                                                              std::uint32_t bytes, HostPacketSize size) noexcept {
  const auto packed = address_length(host_offset, bytes, size);
  if (!packed) return std::unexpected(packed.error());
  return host_route_word1(physical_tile) | *packed;
}

// The headers of a chunk for a tile that `check_host_tile` has accepted.
inline std::expected<HostPacketHeader, ExchangeError> checked_tile_host_to_tile_header(std::uint16_t physical_tile,
                                                                                       std::uint32_t tile_address,
                                                                                       std::uint32_t host_offset,
                                                                                       std::uint32_t bytes) noexcept {
  const auto exchange = exchange_address(tile_address);
  if (!exchange) return std::unexpected(exchange.error());
  const auto size = packet_size(host_offset, bytes);
  if (!size) return std::unexpected(size.error());
  const auto word1 = data_word1(physical_tile, host_offset, bytes, *size);
  if (!word1) return std::unexpected(word1.error());
  const std::uint32_t kind = *size == HostPacketSize::Long ? HOST_TO_TILE_LONG : HOST_TO_TILE_SHORT;
  return HostPacketHeader{kind | host_route_word0(physical_tile) | *exchange, *word1};
}

inline std::expected<HostPacketHeader, ExchangeError> checked_tile_tile_to_host_header(std::uint16_t physical_tile,
                                                                                       std::uint32_t host_offset,
                                                                                       std::uint32_t bytes) noexcept {
  const auto size = packet_size(host_offset, bytes);
  if (!size) return std::unexpected(size.error());
  const auto word1 = data_word1(physical_tile, host_offset, bytes, *size);
  if (!word1) return std::unexpected(word1.error());
  const std::uint32_t kind = *size == HostPacketSize::Long ? TILE_TO_HOST_LONG : TILE_TO_HOST_SHORT;
  return HostPacketHeader{kind | host_route_word0(physical_tile), *word1};
}

inline std::expected<HostPacketHeader, ExchangeError> host_to_tile_header(std::uint16_t physical_tile,
                                                                          std::uint32_t tile_address,
                                                                          std::uint32_t host_offset,
                                                                          std::uint32_t bytes) noexcept {
  if (auto valid = check_host_tile(physical_tile); !valid) return std::unexpected(valid.error());
  return checked_tile_host_to_tile_header(physical_tile, tile_address, host_offset, bytes);
}

inline std::expected<HostPacketHeader, ExchangeError> tile_to_host_header(std::uint16_t physical_tile,
                                                                          std::uint32_t host_offset,
                                                                          std::uint32_t bytes) noexcept {
  if (auto valid = check_host_tile(physical_tile); !valid) return std::unexpected(valid.error());
  return checked_tile_tile_to_host_header(physical_tile, host_offset, bytes);
}

}  // namespace velquor::detail
