/*
 * Splits a host transfer into packet-sized chunks, with the header for each already built. Both
 * planners first check the whole request, then hand the shared plan_host_transfer a size limit and
 * a callback that makes the header. They differ in tile alignment, in chunk limit and in whether
 * the tile address goes into the header.
 */
#include <velquor/host_packets.hpp>

#include "headers.hpp"

namespace velquor {
namespace {

// The largest host-to-tile chunk is a full long packet. Every host transfer
// moves whole words; host-to-tile chunks land on the 32-byte units of the
// exchange window.
using detail::EXCHANGE_UNIT_BYTES;
constexpr std::uint32_t HOST_TO_TILE_MAX_BYTES = detail::LONG_MAX_BYTES;
// Transfers in the tile-to-host direction need no coarser tile alignment than this.
constexpr std::uint32_t WORD_BYTES = detail::SHORT_UNIT_BYTES;

}  // namespace

std::expected<std::vector<HostTransferChunk>, ExchangeError> plan_host_to_tile(std::uint16_t physical_tile,
                                                                               std::uint32_t tile_address,
                                                                               std::uint32_t host_offset,
                                                                               std::uint32_t bytes) {
  // Every transfer has a first chunk, whose header would check the tile first.
  if (detail::transfer_condition(physical_tile, tile_address, host_offset, bytes, EXCHANGE_UNIT_BYTES)) {
    // Whichever condition failed, the caller gets the same error.
    return std::unexpected(ExchangeError::HostPacket());
  }
  // The callback captures the tile number by value and receives the chunk's own addresses and
  // length.
  return plan_host_transfer(tile_address, host_offset, bytes, HOST_TO_TILE_MAX_BYTES,
                            [physical_tile](std::uint32_t tile, std::uint32_t host, std::uint32_t count) {
                              return detail::checked_tile_host_to_tile_header(physical_tile, tile, host, count);
                            });
}

std::expected<std::vector<HostTransferChunk>, ExchangeError> plan_tile_to_host(std::uint16_t physical_tile,
                                                                               std::uint32_t tile_address,
                                                                               std::uint32_t host_offset,
                                                                               std::uint32_t bytes) {
  if (detail::transfer_condition(physical_tile, tile_address, host_offset, bytes, WORD_BYTES)) {
    return std::unexpected(ExchangeError::HostPacket());
  }
  // The callback ignores the tile address because a tile-to-host header has no field for it. The
  // address remains in the chunk, where the program assembler uses it for the payload send.
  return plan_host_transfer(tile_address, host_offset, bytes, TILE_TO_HOST_MAX_BYTES,
                            [physical_tile](std::uint32_t, std::uint32_t host, std::uint32_t count) {
                              return detail::checked_tile_tile_to_host_header(physical_tile, host, count);
                            });
}

}  // namespace velquor
