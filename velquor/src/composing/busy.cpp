// The busiest tile of a description: the cycles of each tile's roles, which
// the schedule moves but never stretches.

#include "inputs.hpp"

#include <velquor/composing.hpp>

#include <algorithm>

namespace velquor {

namespace compose {

std::optional<BusyTile> busiest_of(const Topology& topology, documents::TransferList transfers) {
  const std::size_t tiles = topology.tile_count();
  std::vector<std::uint64_t> cycles(tiles, 0);
  std::vector<bool> busy(tiles, false);
  for (const documents::TransferRef& transfer : transfers) {
    // Counted in 64 bits: a count near 2^32 in a description not yet
    // judged must not wrap round to a cut it has made already.
    for (std::uint64_t done = 0; done < transfer.words; done += MAX_TRANSFER_WORDS) {
      const auto words = static_cast<std::uint32_t>(std::min<std::uint64_t>(MAX_TRANSFER_WORDS, transfer.words - done));
      if (transfer.sender < tiles) {
        cycles[transfer.sender] += words;
        busy[transfer.sender] = true;
      }
      for (const std::uint16_t receiver : transfer.receivers) {
        if (receiver >= tiles) continue;
        const std::uint32_t row = topology.logical_to_physical[receiver] >> 6;
        cycles[receiver] += 2 * row + words + 57;
        busy[receiver] = true;
      }
    }
  }
  std::optional<BusyTile> busiest;
  for (std::size_t tile = 0; tile < tiles; ++tile) {
    if (busy[tile] && (!busiest || cycles[tile] > busiest->cycles)) {
      busiest = BusyTile{static_cast<std::uint16_t>(tile), cycles[tile]};
    }
  }
  return busiest;
}

}  // namespace compose

std::optional<BusyTile> busiest_tile(const Topology& topology, std::span<const Transfer> transfers) {
  return compose::busiest_of(topology, transfers);
}

std::optional<BusyTile> busiest_tile(const Topology& topology, const TransferTable& transfers) {
  if (documents::table_fault(transfers)) return std::nullopt;
  return compose::busiest_of(topology, transfers);
}

}  // namespace velquor
