#include "naming.hpp"

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velquor::detail {

namespace {

using PieceRef = std::pair<std::uint32_t, std::uint32_t>;  // transfer, piece

// The tile sits above the 32 bits of the cycle, so different pairs never share a key: tile 3,
// cycle 7 gives 3 * 2^32 + 7.
std::uint64_t tile_cycle(std::uint16_t tile, std::uint32_t cycle) { return (std::uint64_t{tile} << 32) | cycle; }

// What the report shows of a piece without knowing its sender: its start,
// words, addresses and receive cycles (sorted, since receivers are unknown),
// these last in a pool of every print's cycles. `first` and `second` place
// it: a piece's transfer and index, or a group's index.
struct Fingerprint {
  std::uint32_t start = 0;
  std::uint32_t words = 0;
  std::uint32_t source = 0;
  std::uint32_t cycles = 0;  // how many, from `at` in the pool
  std::uint64_t at = 0;
  std::uint32_t first = 0;
  std::uint32_t second = 0;
};

// Fingerprints with their cycles in one pool, sorted by what they show and
// then by where they come from.
class Prints {
 public:
  void add(std::uint32_t start, std::uint32_t words, std::uint32_t source, std::uint32_t first,
           std::uint32_t second) {
    const std::uint64_t at = prints_.empty() ? 0 : prints_.back().at + prints_.back().cycles;
    std::sort(cycles_.begin() + static_cast<std::ptrdiff_t>(at), cycles_.end());
    prints_.push_back({start, words, source, static_cast<std::uint32_t>(cycles_.size() - at), at, first, second});
  }
  /// A cycle of the print `add` will add next.
  void cycle(std::uint32_t cycle) { cycles_.push_back(cycle); }

  void sort() {
    std::ranges::sort(prints_, [&](const Fingerprint& a, const Fingerprint& b) {
      if (const auto order = compare(a, b); order != 0) return order < 0;
      return std::pair(a.first, a.second) < std::pair(b.first, b.second);
    });
  }

  /// How `a` orders against `b` (-1, 0 or 1), the cycles of `b` taken from
  /// `other`'s pool when it is given.
  [[nodiscard]] int compare(const Fingerprint& a, const Fingerprint& b, const Prints* other = nullptr) const {
    if (a.start != b.start) return a.start < b.start ? -1 : 1;
    if (a.words != b.words) return a.words < b.words ? -1 : 1;
    if (a.source != b.source) return a.source < b.source ? -1 : 1;
    const std::span<const std::uint32_t> x = cycles_of(a);
    const std::span<const std::uint32_t> y = (other == nullptr ? this : other)->cycles_of(b);
    const auto order = std::lexicographical_compare_three_way(x.begin(), x.end(), y.begin(), y.end());
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
  }

  [[nodiscard]] const std::vector<Fingerprint>& prints() const { return prints_; }

 private:
  [[nodiscard]] std::span<const std::uint32_t> cycles_of(const Fingerprint& print) const {
    return std::span(cycles_).subspan(print.at, print.cycles);
  }

  std::vector<Fingerprint> prints_;
  std::vector<std::uint32_t> cycles_;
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

// Without a description, by fingerprint; identical pieces are taken in order:
// of the groups and the pieces of one fingerprint, the k-th group by index
// takes the k-th piece by transfer and index. Both sides are sorted and
// merged, with no map of a node per piece.
void name_by_fingerprint(TimelineLayout& layout, const ComposedExchange& composed) {
  Prints pieces;
  for (std::uint32_t t = 0; t < composed.transfers.size(); ++t) {
    const auto& list = composed.transfers[t].pieces;
    for (std::uint32_t p = 0; p < list.size(); ++p) {
      for (const std::uint32_t cycle : list[p].receive_cycles) pieces.cycle(cycle);
      pieces.add(list[p].start_cycle, list[p].words, list[p].source, t, p);
    }
  }
  Prints groups;
  const auto receives = receives_by_group(layout);
  for (std::size_t g = 0; g < layout.groups.size(); ++g) {
    const TimelineGroup& group = layout.groups[g];
    if (!group.send_bar || receives[g].empty()) continue;
    const TimelineBar& send = layout.bars[*group.send_bar];
    for (const std::uint32_t bar : receives[g]) groups.cycle(layout.bars[bar].cycle);
    groups.add(send.cycle, send.words, send.address, static_cast<std::uint32_t>(g), 0);
  }
  pieces.sort();
  groups.sort();
  const std::vector<Fingerprint>& asked = groups.prints();
  const std::vector<Fingerprint>& found = pieces.prints();
  for (std::size_t g = 0, p = 0; g < asked.size() && p < found.size();) {
    const int order = groups.compare(asked[g], found[p], &pieces);
    if (order < 0) {
      ++g;
    } else if (order > 0) {
      ++p;
    } else {
      TimelineGroup& group = layout.groups[asked[g].first];
      group.transfer = found[p].first;
      group.piece = found[p].second;
      ++g;
      ++p;
    }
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
