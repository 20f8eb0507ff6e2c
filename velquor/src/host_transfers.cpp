#include <velquor/host_packets.hpp>

#include "host_headers.hpp"

#include <array>
#include <cstddef>

namespace velquor {
namespace {

// The largest host-to-tile packet: a full long packet.
constexpr std::uint32_t HOST_TO_TILE_MAX_BYTES = 1024;
// Every host transfer moves whole words; host-to-tile chunks land on the
// 32-byte units of the exchange window.
constexpr std::uint32_t WORD_BYTES = 4;
constexpr std::uint32_t EXCHANGE_UNIT_BYTES = 32;
// Plans of up to this many chunks are gathered on the stack, then copied into
// a vector of their exact size.
constexpr std::size_t GATHERED_CHUNKS = 64;

bool whole_words(std::uint32_t bytes) noexcept { return bytes != 0 && bytes % WORD_BYTES == 0; }

// `plan_host_transfer` with each header built once. The chunks of a plan are
// gathered in one walk, and the plan is allocated once at its size. A plan of
// more chunks than the stack holds takes `plan_host_transfer`.
template <class Packet>
std::expected<std::vector<HostTransferChunk>, ExchangeError> plan_transfer(std::uint32_t tile_address,
                                                                           std::uint32_t host_offset,
                                                                           std::uint32_t bytes,
                                                                           std::uint32_t long_max_bytes,
                                                                           Packet packet) {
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
        if (count == GATHERED_CHUNKS) return std::unexpected(ExchangeError::HostPacket());
        const std::expected<HostPacketHeader, ExchangeError> header = packet(tile, host, length);
        if (!header) return std::unexpected(header.error());
        gathered[count++] = {tile, host, length, header->word0, header->word1};
        return {};
      });
  if (walked) {
    std::vector<HostTransferChunk> chunks;
    chunks.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      const Gathered& chunk = gathered[i];
      chunks.push_back({chunk.tile_address, chunk.host_offset, chunk.bytes, {chunk.word0, chunk.word1}});
    }
    return chunks;
  }
  if (count < GATHERED_CHUNKS) return std::unexpected(walked.error());
  return plan_host_transfer(tile_address, host_offset, bytes, long_max_bytes, packet);
}

}  // namespace

std::expected<std::vector<HostTransferChunk>, ExchangeError> plan_host_to_tile(std::uint16_t physical_tile,
                                                                               std::uint32_t tile_address,
                                                                               std::uint32_t host_offset,
                                                                               std::uint32_t bytes) {
  if (!whole_words(bytes) || tile_address % EXCHANGE_UNIT_BYTES != 0 || host_offset % WORD_BYTES != 0) {
    return std::unexpected(ExchangeError::HostPacket());
  }
  // Every transfer has a first chunk, whose header checks the tile first.
  if (auto valid = detail::check_host_tile(physical_tile); !valid) return std::unexpected(valid.error());
  return plan_transfer(tile_address, host_offset, bytes, HOST_TO_TILE_MAX_BYTES,
                       [physical_tile](std::uint32_t tile, std::uint32_t host, std::uint32_t count) {
                         return detail::checked_tile_host_to_tile_header(physical_tile, tile, host, count);
                       });
}

std::expected<std::vector<HostTransferChunk>, ExchangeError> plan_tile_to_host(std::uint16_t physical_tile,
                                                                               std::uint32_t tile_address,
                                                                               std::uint32_t host_offset,
                                                                               std::uint32_t bytes) {
  if (!whole_words(bytes) || tile_address % WORD_BYTES != 0 || host_offset % WORD_BYTES != 0) {
    return std::unexpected(ExchangeError::HostPacket());
  }
  // Every transfer has a first chunk, whose header checks the tile first.
  if (auto valid = detail::check_host_tile(physical_tile); !valid) return std::unexpected(valid.error());
  return plan_transfer(tile_address, host_offset, bytes, TILE_TO_HOST_MAX_BYTES,
                       [physical_tile](std::uint32_t, std::uint32_t host, std::uint32_t count) {
                         return detail::checked_tile_tile_to_host_header(physical_tile, host, count);
                       });
}

}  // namespace velquor
