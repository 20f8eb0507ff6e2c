/*
 * Ties layout groups to the transfers and pieces of a composed exchange, and gives a group a
 * printable name. When the description is present, tile and cycle identify a piece; otherwise
 * groups are matched on what the report shows of them. Both ways store indexes into the composed
 * transfers, which also index transfer_names. Bars, groups and lines must be filled beforehand,
 * and a group that finds no match keeps no transfer and is named by its tile and cycle.
 */
#include "naming.hpp"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>

namespace velquor::detail {

namespace {

using PieceRef = std::pair<std::uint32_t, std::uint32_t>;  // transfer, piece

// The tile sits above the 32 bits of the cycle, so different pairs never share a key: tile 3,
// cycle 7 gives 3 * 2^32 + 7.
std::uint64_t tile_cycle(std::uint16_t tile, std::uint32_t cycle) { return (std::uint64_t{tile} << 32) | cycle; }

// What the report shows of a piece without knowing its sender: its start,
// words, addresses and receive cycles (sorted, since receivers are unknown).
struct Fingerprint {
  std::uint32_t start = 0;
  std::uint32_t words = 0;
  std::uint32_t source = 0;
  std::vector<std::uint32_t> cycles;

  bool operator==(const Fingerprint&) const = default;
};

// The cycles are mixed in one after another, so their order changes the hash, as it changes
// equality. Both the stored and the looked-up fingerprint must therefore have sorted cycles.
struct FingerprintHash {
  std::size_t operator()(const Fingerprint& print) const noexcept {
    std::size_t hash = 0;
    const auto mix = [&hash](std::uint64_t value) { hash = (hash ^ value) * 0x100000001B3ULL + 0x9E3779B97F4A7C15ULL; };
    mix(print.start);
    mix(print.words);
    mix(print.source);
    for (const std::uint32_t cycle : print.cycles) mix(cycle);
    return hash;
  }
};

// The receive bars of each group, by the lines from its send.
std::vector<std::vector<std::uint32_t>> receives_by_group(const TimelineLayout& layout) {
  std::vector<std::vector<std::uint32_t>> receives(layout.groups.size());
  for (const TimelineLine& line : layout.lines) {
    // group_bars adds a line only after the send has a group, so this index is valid. Groups
    // without a send keep an empty list.
    receives[layout.bars[line.send_bar].group].push_back(line.receive_bar);
  }
  return receives;
}

// Exact: the description gives each piece's sender and receivers.
void name_by_description(TimelineLayout& layout, const ComposedExchange& composed,
                         std::span<const Transfer> transfers) {
  std::unordered_map<std::uint64_t, PieceRef> sends;
  std::unordered_map<std::uint64_t, PieceRef> receives;
  // Description and composed exchange are paired by position, so both must list the transfers in
  // the same order.
  const std::size_t count = std::min(transfers.size(), composed.transfers.size());
  for (std::uint32_t t = 0; t < count; ++t) {
    const Transfer& transfer = transfers[t];
    const auto& pieces = composed.transfers[t].pieces;
    for (std::uint32_t p = 0; p < pieces.size(); ++p) {
      // try_emplace keeps the first piece if two share a tile and cycle.
      sends.try_emplace(tile_cycle(transfer.sender, pieces[p].start_cycle), PieceRef{t, p});
      const std::size_t receivers = std::min(transfer.receivers.size(), pieces[p].receive_cycles.size());
      for (std::size_t r = 0; r < receivers; ++r) {
        receives.try_emplace(tile_cycle(transfer.receivers[r], pieces[p].receive_cycles[r]), PieceRef{t, p});
      }
    }
  }
  for (TimelineGroup& group : layout.groups) {
    // first_bar is the send bar where there is one and the lone receive otherwise, so its cycle is
    // of the kind the chosen table is keyed by.
    const TimelineBar& bar = layout.bars[group.first_bar];
    const auto& table = group.send_bar ? sends : receives;
    const auto found = table.find(tile_cycle(layout.lanes[bar.lane].logical_tile, bar.cycle));
    if (found == table.end()) continue;
    group.transfer = found->second.first;
    group.piece = found->second.second;
  }
}

// Without a description, by fingerprint; identical pieces are taken in order.
void name_by_fingerprint(TimelineLayout& layout, const ComposedExchange& composed) {
  std::unordered_map<Fingerprint, std::vector<PieceRef>, FingerprintHash> pieces;
  for (std::uint32_t t = 0; t < composed.transfers.size(); ++t) {
    const auto& list = composed.transfers[t].pieces;
    for (std::uint32_t p = 0; p < list.size(); ++p) {
      Fingerprint print{list[p].start_cycle, list[p].words, list[p].source, list[p].receive_cycles};
      // Sorting must come before the fingerprint becomes a key, since a key in the map can no
      // longer change.
      std::ranges::sort(print.cycles);
      pieces[std::move(print)].push_back({t, p});
    }
  }
  // Reversed so that pop_back hands out identical pieces in their first order: the list (0,0),
  // (2,1) becomes (2,1), (0,0), and (0,0) is taken first.
  for (auto& [print, refs] : pieces) std::ranges::reverse(refs);
  const auto receives = receives_by_group(layout);
  for (std::size_t g = 0; g < layout.groups.size(); ++g) {
    TimelineGroup& group = layout.groups[g];
    // A fingerprint needs the send's fields and at least one receive cycle, so other groups stay
    // without a transfer.
    if (!group.send_bar || receives[g].empty()) continue;
    const TimelineBar& send = layout.bars[*group.send_bar];
    Fingerprint print{send.cycle, send.words, send.address, {}};
    for (const std::uint32_t bar : receives[g]) print.cycles.push_back(layout.bars[bar].cycle);
    std::ranges::sort(print.cycles);
    const auto found = pieces.find(print);
    if (found == pieces.end() || found->second.empty()) continue;
    group.transfer = found->second.back().first;
    group.piece = found->second.back().second;
    // Each piece is used up once, so two identical groups get two different pieces.
    found->second.pop_back();
  }
}

}  // namespace

void name_groups(TimelineLayout& layout, const TimelineContext& context) {
  if (context.composed == nullptr) return;
  const ComposedExchange& composed = *context.composed;
  layout.transfer_names.reserve(composed.transfers.size());
  // Names are kept in transfer order, so a group's transfer number is also the index of its name.
  for (const ComposedTransfer& transfer : composed.transfers) layout.transfer_names.push_back(transfer.name);
  if (!context.transfers.empty()) {
    name_by_description(layout, composed, context.transfers);
  } else {
    name_by_fingerprint(layout, composed);
  }
}

}  // namespace velquor::detail

namespace velquor {

// An index past the groups gives an empty string. A group without a transfer is named from its
// first bar, for example "tile 5 cycle 120".
std::string timeline_group_name(const TimelineLayout& layout, std::size_t group) {
  if (group >= layout.groups.size()) return {};
  const TimelineGroup& entry = layout.groups[group];
  if (entry.transfer && *entry.transfer < layout.transfer_names.size()) return layout.transfer_names[*entry.transfer];
  const TimelineBar& bar = layout.bars[entry.first_bar];
  return "tile " + std::to_string(layout.lanes[bar.lane].logical_tile) + " cycle " + std::to_string(bar.cycle);
}

}  // namespace velquor
