/*
 * Explains why a host packet, transfer or program is refused, by running the checks in order and
 * returning the first that fails, with the argument and value at fault; an empty result means that
 * none failed. Single packets go through the chunk checks as chunk 0, and transfers go through
 * `transfer_fault`, which applies the same checks to each chunk it walks. The program explanations
 * combine these with checks of the packet area. The checks themselves are shared with the header
 * builders, so their order here must follow the builders' order, or the reason given would not be
 * the one that stopped the build.
 */
#include <velquor/host_packets.hpp>

#include "headers.hpp"
#include "words.hpp"

#include <spdlog/fmt/fmt.h>

namespace velquor {
namespace {

using detail::ArgumentCondition;

// The parameters put `bytes` before `chunk`, since more callers give a size than an index, while
// the initializer below lists `chunk` first.
HostPacketFault fault(HostCondition condition, HostArgument argument, std::uint32_t value, std::uint32_t bytes = 0,
                      std::size_t chunk = 0) noexcept {
  return {condition, argument, value, chunk, bytes};
}

// The checks of a data packet's size and host address, after its tile and
// window: those of `host_to_tile_header` and `tile_to_host_header`.
std::optional<HostPacketFault> data_fault(std::uint32_t host_offset, std::uint32_t bytes, std::size_t chunk) noexcept {
  // The size class comes first because it decides how far the host address is shifted. At offset
  // 0x20000000, 4 bytes make a short packet whose packed value reaches 0x80000000 and fails, while
  // 64 bytes make a long one that packs to 0x08000001 and passes.
  const auto size = detail::packet_size(host_offset, bytes);
  if (!size) return fault(HostCondition::NoPacketSize, HostArgument::HostOffset, host_offset, bytes, chunk);
  if (!detail::address_length(host_offset, bytes, *size)) {
    return fault(HostCondition::HostAddressTooLarge, HostArgument::HostOffset, host_offset, bytes, chunk);
  }
  return std::nullopt;
}

std::optional<HostPacketFault> host_to_tile_chunk_fault(std::uint32_t tile_address, std::uint32_t host_offset,
                                                        std::uint32_t bytes, std::size_t chunk) noexcept {
  // `window_condition` may be asked only after this refusal: for an aligned address inside the
  // window it would still answer `PastExchangeWindow`.
  if (!detail::exchange_address(tile_address)) {
    return fault(detail::window_condition(tile_address), HostArgument::TileAddress, tile_address, 0, chunk);
  }
  return data_fault(host_offset, bytes, chunk);
}

// The unnamed tile address keeps the signature that `transfer_fault` calls. It is not checked,
// because a tile-to-host header does not carry it.
std::optional<HostPacketFault> tile_to_host_chunk_fault(std::uint32_t, std::uint32_t host_offset, std::uint32_t bytes,
                                                        std::size_t chunk) noexcept {
  return data_fault(host_offset, bytes, chunk);
}

// Walks the transfer as `plan_host_transfer` does, with the chunk checks of
// its planner, and names the first chunk that fails.
template <class ChunkFault>
std::optional<HostPacketFault> transfer_fault(std::uint16_t physical_tile, std::uint32_t tile_address,
                                              std::uint32_t host_offset, std::uint32_t bytes,
                                              std::uint32_t tile_alignment, std::uint32_t long_max_bytes,
                                              ChunkFault chunk_fault) {
  // These checks cover the transfer as a whole, before any chunk exists. With an alignment of 32,
  // tile address 0x50004 leaves a remainder of 4 and fails here; with an alignment of 4 it passes.
  if (const auto argument =
          detail::transfer_condition(physical_tile, tile_address, host_offset, bytes, tile_alignment)) {
    // The condition names the argument but not its value, so the value is looked up here; the tile
    // is what remains when no other argument matches.
    std::uint32_t value = physical_tile;
    if (argument->argument == HostArgument::TileAddress) value = tile_address;
    if (argument->argument == HostArgument::HostOffset) value = host_offset;
    if (argument->argument == HostArgument::Bytes) value = bytes;
    return fault(argument->condition, argument->argument, value);
  }
  // `found` carries the reason out of the callback, since the walk's own error has no detail.
  // `last` and `index` remember the latest accepted chunk, for a refusal that comes from the walk
  // itself.
  std::optional<HostPacketFault> found;
  HostTransferChunk last{};
  std::size_t index = 0;
  const auto walked = detail::walk_host_transfer(
      tile_address, host_offset, bytes, long_max_bytes,
      [&](std::uint32_t tile, std::uint32_t host, std::uint32_t count) -> std::expected<void, ExchangeError> {
        found = chunk_fault(tile, host, count, index);
        if (found) return std::unexpected(ExchangeError::HostPacket());
        // The header stays empty because only the addresses and the size are read afterwards.
        last = {tile, host, count, {}};
        ++index;
        return {};
      });
  // Either the walk finished and `found` is empty, or a chunk check failed and filled it.
  if (walked || found) return found;
  // The walk refused the chunk it accepted last: its end passes 0xFFFFFFFF in
  // the tile, or else in the host.
  constexpr std::uint64_t ADDRESS_LIMIT = 0xFFFFFFFF;
  // The sum is made in 64 bits because in 32 it would wrap: 0xFFFFFFC0 plus 64 would give 0 and
  // seem to fit. A host-to-tile chunk accepted by the window check ends far below the limit, so
  // there the host side is blamed.
  const bool tile_passes = std::uint64_t{last.tile_address} + last.bytes > ADDRESS_LIMIT;
  // `index` has already moved past the accepted chunk, hence the minus one; this relies on at
  // least one chunk having been accepted.
  return fault(HostCondition::AddressPastEnd, tile_passes ? HostArgument::TileAddress : HostArgument::HostOffset,
               tile_passes ? last.tile_address : last.host_offset, last.bytes, index - 1);
}

// Shared by the program explanations, so that each reports a misaligned packet area in the same
// way.
std::optional<HostPacketFault> packet_area_fault(std::uint32_t packet_address) noexcept {
  if (!detail::packet_area_misaligned(packet_address)) return std::nullopt;
  return fault(HostCondition::PacketAddressNotDouble, HostArgument::PacketAddress, packet_address);
}

// A fault of a header builder's tile address, moved to the argument that
// supplied it.
std::optional<HostPacketFault> renamed(std::optional<HostPacketFault> found, HostArgument from, HostArgument to) {
  // Faults of other arguments, such as the host offset, keep their name.
  if (found && found->argument == from) found->argument = to;
  return found;
}

}  // namespace

// Tile 4095 passes and 4096 is the first to fail. The other explanations of single packets call
// this first, so a bad tile hides any later fault.
std::optional<HostPacketFault> explain_host_tile(std::uint16_t physical_tile) noexcept {
  if (const auto tile = detail::host_tile_condition(physical_tile)) {
    return fault(*tile, HostArgument::PhysicalTile, physical_tile);
  }
  return std::nullopt;
}

// After the tile come the window, the size class and the host address, as in
// `host_to_tile_header`.
std::optional<HostPacketFault> explain_host_to_tile_packet(std::uint16_t physical_tile, std::uint32_t tile_address,
                                                           std::uint32_t host_offset, std::uint32_t bytes) noexcept {
  if (auto tile = explain_host_tile(physical_tile)) return tile;
  return host_to_tile_chunk_fault(tile_address, host_offset, bytes, 0);
}

std::optional<HostPacketFault> explain_tile_to_host_packet(std::uint16_t physical_tile, std::uint32_t host_offset,
                                                           std::uint32_t bytes) noexcept {
  if (auto tile = explain_host_tile(physical_tile)) return tile;
  return data_fault(host_offset, bytes, 0);
}

// The address is reported as `CommandAddress`, the name under which
// `explain_tile_to_host_target_program` receives it. There is no host offset or size to check, as
// this packet moves no data.
std::optional<HostPacketFault> explain_zero_byte_read_packet(std::uint16_t physical_tile,
                                                             std::uint32_t dummy_tile_address) noexcept {
  if (auto tile = explain_host_tile(physical_tile)) return tile;
  if (!detail::exchange_address(dummy_tile_address)) {
    return fault(detail::window_condition(dummy_tile_address), HostArgument::CommandAddress, dummy_tile_address);
  }
  return std::nullopt;
}

// The 32-byte alignment is tested up front for the first address only; the addresses of later
// chunks are tested one by one in the chunk check.
std::optional<HostPacketFault> explain_plan_host_to_tile(std::uint16_t physical_tile, std::uint32_t tile_address,
                                                         std::uint32_t host_offset, std::uint32_t bytes) {
  return transfer_fault(physical_tile, tile_address, host_offset, bytes, detail::EXCHANGE_UNIT_BYTES,
                        detail::LONG_MAX_BYTES, host_to_tile_chunk_fault);
}

// The tile address needs only word alignment and no window, and chunks have their own size limit.
std::optional<HostPacketFault> explain_plan_tile_to_host(std::uint16_t physical_tile, std::uint32_t tile_address,
                                                         std::uint32_t host_offset, std::uint32_t bytes) {
  return transfer_fault(physical_tile, tile_address, host_offset, bytes, detail::WORD_BYTES, TILE_TO_HOST_MAX_BYTES,
                        tile_to_host_chunk_fault);
}

std::optional<HostPacketFault> explain_host_xreq_program(std::uint16_t target_physical_tile,
                                                         std::uint32_t packet_address) noexcept {
  if (auto tile = explain_host_tile(target_physical_tile)) return tile;
  if (auto area = packet_area_fault(packet_address)) return area;
  // A tile can fit in 12 bits and still have no position in the request bitmap, so this is a
  // separate check. The fault keeps the full tile number, from which the message derives the row.
  if (detail::request_bitmap_index(target_physical_tile) >= detail::REQUEST_POSITIONS) {
    return fault(HostCondition::NoRequestPosition, HostArgument::PhysicalTile, target_physical_tile);
  }
  return std::nullopt;
}

std::optional<HostPacketFault> explain_host_command_read_program(std::uint32_t packet_address,
                                                                 std::uint32_t destination_address,
                                                                 std::uint32_t host_offset) noexcept {
  if (auto area = packet_area_fault(packet_address)) return area;
  // The request is a 4-byte host-to-tile packet for tile 0.
  constexpr std::uint32_t COMMAND_BYTES = 4;
  // Tile 0 passes the tile check, and 4 bytes can only be a short packet, so what can fail is the
  // destination address or a host offset that is off a word or at 0x20000000 and above.
  return renamed(explain_host_to_tile_packet(0, destination_address, host_offset, COMMAND_BYTES),
                 HostArgument::TileAddress, HostArgument::DestinationAddress);
}

std::optional<HostPacketFault> explain_host_to_tile_target_program(std::uint16_t physical_tile,
                                                                   std::uint32_t tile_address,
                                                                   std::uint32_t host_offset, std::uint32_t bytes,
                                                                   std::uint32_t packet_address) {
  // The transfer is explained before the packet area, so when both are wrong the transfer is
  // named.
  if (auto plan = explain_plan_host_to_tile(physical_tile, tile_address, host_offset, bytes)) return plan;
  return packet_area_fault(packet_address);
}

std::optional<HostPacketFault> explain_tile_to_host_target_instructions(std::span<const HostTransferChunk> chunks,
                                                                        std::uint32_t packet_address) noexcept {
  // An empty list is refused first; the loop below would otherwise find nothing wrong with it.
  if (chunks.empty()) return fault(HostCondition::NoChunks, HostArgument::Chunks, 0);
  if (auto area = packet_area_fault(packet_address)) return area;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    if (!detail::sendable_chunk(chunks[i])) {
      // Tile address and size travel together in the fault because the message prints both, next
      // to the index.
      return fault(HostCondition::UnsendableChunk, HostArgument::Chunks, chunks[i].tile_address, chunks[i].bytes, i);
    }
  }
  return std::nullopt;
}

std::optional<HostPacketFault> explain_tile_to_host_target_program(std::uint16_t physical_tile,
                                                                   std::uint32_t tile_address,
                                                                   std::uint32_t host_offset, std::uint32_t bytes,
                                                                   std::uint32_t packet_address,
                                                                   std::uint32_t command_address) {
  if (auto plan = explain_plan_tile_to_host(physical_tile, tile_address, host_offset, bytes)) return plan;
  if (auto area = packet_area_fault(packet_address)) return area;
  // The plan is built for its chunk count, which decides where the closing header lies, and for
  // the per-chunk check at the end.
  const auto chunks = plan_tile_to_host(physical_tile, tile_address, host_offset, bytes);
  if (!chunks) return std::nullopt;
  if (!detail::close_header_address(packet_address, chunks->size())) {
    return fault(HostCondition::CloseAddressPastEnd, HostArgument::PacketAddress, packet_address,
                 static_cast<std::uint32_t>(detail::HEADER_BYTES * chunks->size()));
  }
  // The tile has already passed as part of the transfer, so only the command address can fail
  // here.
  if (auto close = explain_zero_byte_read_packet(physical_tile, command_address)) return close;
  return explain_tile_to_host_target_instructions(*chunks, packet_address);
}

}  // namespace velquor
