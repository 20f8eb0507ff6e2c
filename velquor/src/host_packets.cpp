/*
 * Encodes the two-word headers that steer packets between host and tiles, and derives the mux and
 * request tile for a given tile. Packet builders validate the tile, classify the transfer as short
 * or long, then combine kind, route and address bits. Lengths, alignments and ranges are checked
 * before packing, so that one field cannot spill into its neighbour. Failures come back as
 * HostPacket errors.
 */
#include <velquor/host_packets.hpp>

#include <ostream>

namespace velquor {
namespace {

// Host headers carry 12-bit physical tile numbers.
constexpr std::uint16_t MAX_HOST_TILE = 0x0FFF;

// Packet kinds in word0: bit 29 marks a long packet; host-to-tile kinds carry
// the stream-end bits 26 and 27.
constexpr std::uint32_t HOST_TO_TILE_SHORT = 0xCC000200;
// The short kind with bit 29 added.
constexpr std::uint32_t HOST_TO_TILE_LONG = 0xEC000200;
constexpr std::uint32_t TILE_TO_HOST_SHORT = 0x80000000;
constexpr std::uint32_t TILE_TO_HOST_LONG = 0xA0000000;

// The host-to-tile exchange window: 512 units of 32 bytes from 0x50000.
constexpr std::uint32_t EXCHANGE_WINDOW_BASE = 0x50000;
// Exclusive: 0x50000 + 512 x 32 = 0x54000, so the last usable unit starts at 0x53FE0.
constexpr std::uint32_t EXCHANGE_WINDOW_END = 0x54000;
constexpr std::uint32_t EXCHANGE_UNIT_BYTES = 32;

constexpr std::uint32_t SHORT_UNIT_BYTES = 4;
// The largest multiple of 4 whose unit count, 15, fits the 4-bit length field.
constexpr std::uint32_t SHORT_MAX_BYTES = 60;
constexpr std::uint32_t LONG_UNIT_BYTES = 64;
constexpr std::uint32_t LONG_MAX_BYTES = 1024;
// The length field holds 4 bits above which the host address starts; a full
// long packet (16 units) wraps to 0.
constexpr unsigned LENGTH_BITS = 4;
// Bit 31 of word1 is the route bit.
constexpr std::uint64_t MAX_ADDRESS_LENGTH = 0x7FFFFFFF;

// The host mux and the request tile keep bits 0 and 2 to 5 of a tile; the
// bits they clear (lane bit 1, the row from bit 6) index the request bitmap.
constexpr std::uint32_t HOST_MUX_BASE = 0x600;
// Binary 111101: clears bit 1 and everything from bit 6 up.
constexpr std::uint32_t HOST_ROUTE_MASK = 0x3D;

// The exchange address of a tile address in the host-to-tile window, in
// 32-byte units. Error: `HostPacket` outside the window or off a unit.
std::expected<std::uint32_t, ExchangeError> exchange_address(std::uint32_t tile_address) noexcept {
  // The lower bound keeps the subtraction below from wrapping. The result is at most 511, nine
  // bits, so it stays clear of bit 9, which the host-to-tile kinds set. For example, 0x50040 gives
  // unit 2.
  if (tile_address < EXCHANGE_WINDOW_BASE || tile_address % EXCHANGE_UNIT_BYTES != 0 ||
      tile_address >= EXCHANGE_WINDOW_END) {
    return std::unexpected(ExchangeError::HostPacket());
  }
  return (tile_address - EXCHANGE_WINDOW_BASE) / EXCHANGE_UNIT_BYTES;
}

// word1 of a data packet: the route bit above the packed host address and length.
std::expected<std::uint32_t, ExchangeError> data_word1(std::uint16_t physical_tile, std::uint32_t host_offset,
                                                       std::uint32_t bytes, HostPacketSize size) noexcept {
  const auto address_length = host_address_length(host_offset, bytes, size);
  if (!address_length) return std::unexpected(address_length.error());
  // The packed value is limited to 31 bits, which leaves bit 31 free for the route.
  return host_route_word1(physical_tile) | *address_length;
}

}  // namespace

std::ostream& operator<<(std::ostream& out, HostPacketSize size) {
  return out << (size == HostPacketSize::Long ? "Long" : "Short");
}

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

// Tile numbers up to 4095 pass; this tests the header field's range, not whether such a tile has a
// request bitmap position.
std::expected<void, ExchangeError> validate_host_tile(std::uint16_t physical_tile) noexcept {
  if (physical_tile > MAX_HOST_TILE) return std::unexpected(ExchangeError::HostPacket());
  return {};
}

// Chooses the packet form from size and host alignment. The size ranges do not overlap: 60 bytes
// is short, 64 bytes at offset 128 is long. 64 bytes at offset 4 fits neither form, nor do 68
// bytes at any offset, so larger transfers have to be split beforehand.
std::expected<HostPacketSize, ExchangeError> host_packet_size(std::uint32_t host_offset,
                                                              std::uint32_t bytes) noexcept {
  // The lower bound is what rejects zero bytes, since 0 passes the multiple-of-4 test.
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

// Packs the host offset, in units of the packet form, above the 4-bit length. A short 12 bytes at
// offset 8 gives 2 << 4 | 3 = 0x23; a long 1024 bytes at offset 128 gives 2 << 4 | 0 = 0x20.
// Expects size to come from host_packet_size: it does not recheck alignment or length, and the
// shifts drop low bits.
std::expected<std::uint32_t, ExchangeError> host_address_length(std::uint32_t host_offset, std::uint32_t bytes,
                                                                HostPacketSize size) noexcept {
  const bool is_long = size == HostPacketSize::Long;
  const unsigned shift = is_long ? 6 : 2;
  // Without the special case, 1024 >> 6 = 16 would set bit 4, the lowest bit of the address field.
  const std::uint32_t length = is_long && bytes == LONG_MAX_BYTES ? 0 : bytes >> shift;
  // Widened first because a short offset can need 30 bits, and 4 more would overflow 32.
  const std::uint64_t packed = std::uint64_t{host_offset >> shift} << LENGTH_BITS | length;
  // Limits short packets to host offsets below 0x20000000. Long ones cannot fail here, as their
  // 26-bit unit number and the length take 30 bits.
  if (packed > MAX_ADDRESS_LENGTH) return std::unexpected(ExchangeError::HostPacket());
  return static_cast<std::uint32_t>(packed);
}

// Builds the header that asks for host data to be delivered to a tile address in the exchange
// window. Kind, route and window unit share word0; word1 holds route, host address and length.
std::expected<HostPacketHeader, ExchangeError> host_to_tile_packet(std::uint16_t physical_tile,
                                                                   std::uint32_t tile_address,
                                                                   std::uint32_t host_offset,
                                                                   std::uint32_t bytes) noexcept {
  if (auto valid = validate_host_tile(physical_tile); !valid) return std::unexpected(valid.error());
  const auto exchange = exchange_address(tile_address);
  if (!exchange) return std::unexpected(exchange.error());
  const auto size = host_packet_size(host_offset, bytes);
  if (!size) return std::unexpected(size.error());
  const auto word1 = data_word1(physical_tile, host_offset, bytes, *size);
  if (!word1) return std::unexpected(word1.error());
  const std::uint32_t kind = *size == HostPacketSize::Long ? HOST_TO_TILE_LONG : HOST_TO_TILE_SHORT;
  return HostPacketHeader{kind | host_route_word0(physical_tile) | *exchange, *word1};
}

// Takes no tile address: the header says where the data goes in host memory, and the program sends
// the payload from the tile separately.
std::expected<HostPacketHeader, ExchangeError> tile_to_host_packet(std::uint16_t physical_tile,
                                                                   std::uint32_t host_offset,
                                                                   std::uint32_t bytes) noexcept {
  if (auto valid = validate_host_tile(physical_tile); !valid) return std::unexpected(valid.error());
  const auto size = host_packet_size(host_offset, bytes);
  if (!size) return std::unexpected(size.error());
  const auto word1 = data_word1(physical_tile, host_offset, bytes, *size);
  if (!word1) return std::unexpected(word1.error());
  const std::uint32_t kind = *size == HostPacketSize::Long ? TILE_TO_HOST_LONG : TILE_TO_HOST_SHORT;
  return HostPacketHeader{kind | host_route_word0(physical_tile), *word1};
}

// Builds the header that closes a tile-to-host program. It skips host_packet_size, which would
// reject zero bytes, and leaves the host address and length in word1 at 0. The tile address must
// still pass the window check.
std::expected<HostPacketHeader, ExchangeError> zero_byte_read_packet(std::uint16_t physical_tile,
                                                                     std::uint32_t dummy_tile_address) noexcept {
  if (auto valid = validate_host_tile(physical_tile); !valid) return std::unexpected(valid.error());
  const auto exchange = exchange_address(dummy_tile_address);
  if (!exchange) return std::unexpected(exchange.error());
  return HostPacketHeader{HOST_TO_TILE_SHORT | host_route_word0(physical_tile) | *exchange,
                          host_route_word1(physical_tile)};
}

// Tile 67 (0x43) keeps bit 0 and gets 0x601. The highest possible result is 0x63D, so no host mux
// equals the on-chip value 0x640.
std::expected<std::uint32_t, ExchangeError> host_mux_for_tile(std::uint16_t physical_tile) noexcept {
  if (auto valid = validate_host_tile(physical_tile); !valid) return std::unexpected(valid.error());
  return HOST_MUX_BASE + (std::uint32_t{physical_tile} & HOST_ROUTE_MASK);
}

// Pairs a target with the tile that sends its request. The mask drops the row, so the requester
// lies in row 0: target 67 gets requester 1. A target with no masked-out bits set is its own
// requester, the case for the combined wrapper.
std::expected<HostHierarchy, ExchangeError> host_hierarchy(std::uint16_t target_physical_tile) noexcept {
  if (auto valid = validate_host_tile(target_physical_tile); !valid) return std::unexpected(valid.error());
  return HostHierarchy{static_cast<std::uint16_t>(target_physical_tile & HOST_ROUTE_MASK), target_physical_tile};
}

}  // namespace velquor
