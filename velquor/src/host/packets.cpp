/*
 * Exports the header builders and checks that are inline in `headers.hpp`, prints the packet types
 * to streams, and maps a tile to its host mux and request tile. A refused input comes back as the
 * `HostPacket` error, which does not say which check failed; the `explain_` functions do that. The
 * functions keep no state and can be called in any order.
 */
#include <velquor/host_packets.hpp>

#include "headers.hpp"

#include <ostream>

namespace velquor {
namespace {

// The host mux and the request tile keep bits 0 and 2 to 5 of a tile; the
// bits they clear (lane bit 1, the row from bit 6) index the request bitmap.
constexpr std::uint32_t HOST_MUX_BASE = 0x600;
// Binary 111101: clearing bit 1 and the bits from 6 up makes tiles that differ only there share a
// route.
constexpr std::uint32_t HOST_ROUTE_MASK = 0x3D;

}  // namespace

std::ostream& operator<<(std::ostream& out, HostPacketSize size) {
  return out << (size == HostPacketSize::Long ? "Long" : "Short");
}

// The words print in the number base the stream is set to, which is decimal by default.
std::ostream& operator<<(std::ostream& out, const HostPacketHeader& header) {
  return out << "HostPacketHeader { word0: " << header.word0 << ", word1: " << header.word1 << " }";
}

std::ostream& operator<<(std::ostream& out, const HostHierarchy& hierarchy) {
  return out << "HostHierarchy { xreq_physical_tile: " << hierarchy.xreq_physical_tile
             << ", target_physical_tile: " << hierarchy.target_physical_tile << " }";
}

std::ostream& operator<<(std::ostream& out, const HostTransferChunk& chunk) {
  return out << "HostTransferChunk { tile_address: " << chunk.tile_address << ", host_offset: " << chunk.host_offset
             << ", bytes: " << chunk.bytes << ", header: " << chunk.header << " }";
}

std::expected<void, ExchangeError> validate_host_tile(std::uint16_t physical_tile) noexcept {
  return detail::check_host_tile(physical_tile);
}

// 60 bytes at offset 4 are short and 128 bytes at offset 64 are long. 68 bytes fit neither class,
// and 64 bytes at offset 4 fail on the offset.
std::expected<HostPacketSize, ExchangeError> host_packet_size(std::uint32_t host_offset, std::uint32_t bytes) noexcept {
  return detail::packet_size(host_offset, bytes);
}

// `size` is taken as given, so it should come from `host_packet_size` for the same offset and
// bytes; the shift drops low offset bits without an error. A short packet of 60 bytes at 0x100
// gives 0x40F, and a long one of 1024 bytes at 0x1000 gives 0x400, its length wrapped to 0.
std::expected<std::uint32_t, ExchangeError> host_address_length(std::uint32_t host_offset, std::uint32_t bytes,
                                                                HostPacketSize size) noexcept {
  return detail::address_length(host_offset, bytes, size);
}

// The low bits of word0 receive the tile address as a unit of the window: 0x50040 becomes 2.
std::expected<HostPacketHeader, ExchangeError> host_to_tile_packet(std::uint16_t physical_tile,
                                                                   std::uint32_t tile_address,
                                                                   std::uint32_t host_offset,
                                                                   std::uint32_t bytes) noexcept {
  return detail::host_to_tile_header(physical_tile, tile_address, host_offset, bytes);
}

// No tile address is taken, because the header has no place for one.
std::expected<HostPacketHeader, ExchangeError> tile_to_host_packet(std::uint16_t physical_tile,
                                                                   std::uint32_t host_offset,
                                                                   std::uint32_t bytes) noexcept {
  return detail::tile_to_host_header(physical_tile, host_offset, bytes);
}

std::expected<HostPacketHeader, ExchangeError> zero_byte_read_packet(std::uint16_t physical_tile,
                                                                     std::uint32_t dummy_tile_address) noexcept {
  if (auto valid = validate_host_tile(physical_tile); !valid) return std::unexpected(valid.error());
  const auto exchange = detail::exchange_address(dummy_tile_address);
  if (!exchange) return std::unexpected(exchange.error());
  // word1 holds only the route, so host address and length are 0. The kind has to be the short
  // one, since in a long packet a length of 0 stands for 1024 bytes.
  return HostPacketHeader{detail::HOST_TO_TILE_SHORT | host_route_word0(physical_tile) | *exchange,
                          host_route_word1(physical_tile)};
}

// Tile 71 (binary 1000111) keeps bits 0 and 2, which is 5, and gets mux 0x605; tile 69 gets the
// same.
std::expected<std::uint32_t, ExchangeError> host_mux_for_tile(std::uint16_t physical_tile) noexcept {
  if (auto valid = validate_host_tile(physical_tile); !valid) return std::unexpected(valid.error());
  return HOST_MUX_BASE + (std::uint32_t{physical_tile} & HOST_ROUTE_MASK);
}

std::expected<HostHierarchy, ExchangeError> host_hierarchy(std::uint16_t target_physical_tile) noexcept {
  if (auto valid = validate_host_tile(target_physical_tile); !valid) return std::unexpected(valid.error());
  // The masked value is at most 0x3D, so the cast loses nothing and the request tile lies in row
  // 0. Target 71 gives request tile 5.
  return HostHierarchy{static_cast<std::uint16_t>(target_physical_tile & HOST_ROUTE_MASK), target_physical_tile};
}

}  // namespace velquor
