// What the transfers do to tile memory: no two may write the same word of
// one receiver, and a send from memory that another transfer writes must be
// ordered against that write by `after`, or it sends data that may or may
// not have arrived.

#include "check.hpp"

#include <algorithm>
#include <set>
#include <utility>

namespace velquor::checks {

namespace {

// One write of a transfer on one receiver: byte range [begin, end).
struct Write {
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
  std::uint32_t transfer = 0;
};

// Every write of the exchange grouped by receiving tile, each group sorted
// by address (then by transfer).
struct WritesByTile {
  std::vector<std::uint32_t> first;  // per tile, plus one past the end
  std::vector<Write> writes;

  [[nodiscard]] std::span<const Write> of(std::size_t tile) const {
    return std::span(writes).subspan(first[tile], first[tile + 1] - first[tile]);
  }
};

WritesByTile collect_writes(std::size_t tile_count, TransferList transfers, const std::vector<bool>& sound) {
  WritesByTile out;
  out.first.assign(tile_count + 1, 0);
  for (std::uint32_t index = 0; index < transfers.size(); ++index) {
    if (!sound[index]) continue;
    for (const std::uint16_t receiver : transfers[index].receivers) ++out.first[receiver + 1u];
  }
  for (std::size_t tile = 0; tile < tile_count; ++tile) out.first[tile + 1] += out.first[tile];
  out.writes.resize(out.first.back());
  std::vector<std::uint32_t> next(out.first.begin(), out.first.end() - 1);
  for (std::uint32_t index = 0; index < transfers.size(); ++index) {
    if (!sound[index]) continue;
    const TransferRef& transfer = transfers[index];
    for (std::size_t r = 0; r < transfer.receivers.size(); ++r) {
      const std::uint32_t begin = receiver_destination(transfer, r);
      out.writes[next[transfer.receivers[r]]++] = {begin, begin + 4 * transfer.words, index};
    }
  }
  // Receive windows are most often filled in the order of the transfers:
  // such a group is in order already.
  const auto before = [](const Write& a, const Write& b) {
    return a.begin != b.begin ? a.begin < b.begin : a.transfer < b.transfer;
  };
  for (std::size_t tile = 0; tile < tile_count; ++tile) {
    const auto group = std::span(out.writes).subspan(out.first[tile], out.first[tile + 1] - out.first[tile]);
    if (!std::ranges::is_sorted(group, before)) std::ranges::sort(group, before);
  }
  return out;
}

// Answers "does `from` come after `to` through `after`", walking the
// transfers `from` must follow; a stamp per transfer avoids clearing.
class Ancestry {
 public:
  explicit Ancestry(TransferList transfers) : transfers_(transfers), stamp_(transfers.size(), 0) {}

  [[nodiscard]] bool follows(std::size_t from, std::size_t to) {
    ++round_;
    stack_.assign(1, from);
    stamp_[from] = round_;
    while (!stack_.empty()) {
      const std::size_t current = stack_.back();
      stack_.pop_back();
      for (const std::size_t before : transfers_[current].after) {
        if (before == to) return true;
        if (before >= stamp_.size()) continue;  // refused by its transfer's own check
        if (stamp_[before] == round_) continue;
        stamp_[before] = round_;
        stack_.push_back(before);
      }
    }
    return false;
  }

 private:
  TransferList transfers_;
  std::vector<std::uint32_t> stamp_;
  std::vector<std::size_t> stack_;
  std::uint32_t round_ = 0;
};

// Each pair of transfers whose destinations overlap on a receiver, once,
// at the first receiver where they do.
bool find_destination_overlaps(TransferList transfers, const WritesByTile& writes, const FaultSink& add) {
  std::set<std::pair<std::uint32_t, std::uint32_t>> told;
  for (std::size_t tile = 0; tile + 1 < writes.first.size(); ++tile) {
    std::uint32_t reach = 0;
    std::uint32_t reacher = 0;
    for (const Write& write : writes.of(tile)) {
      if (write.begin < reach) {
        const std::uint32_t a = std::min(reacher, write.transfer);
        const std::uint32_t b = std::max(reacher, write.transfer);
        if (told.emplace(a, b).second &&
            !add(fault(transfers, b, "destination",
                       "its destination range overlaps that of " + transfer_label(transfers, a) +
                           " on receiving tile " + std::to_string(tile),
                       std::nullopt, a))) {
          return false;
        }
      }
      if (write.end > reach) {
        reach = write.end;
        reacher = write.transfer;
      }
    }
  }
  return true;
}

// Each transfer that sends from memory another writes, unordered: the
// first such write.
bool find_unordered_hazards(TransferList transfers, const std::vector<bool>& sound,
                            const WritesByTile& writes, const FaultSink& add) {
  Ancestry ancestry(transfers);
  for (std::uint32_t index = 0; index < transfers.size(); ++index) {
    if (!sound[index]) continue;
    const TransferRef& transfer = transfers[index];
    const std::uint32_t read_begin = transfer.source;
    const std::uint32_t read_end = transfer.source + 4 * transfer.words;
    const std::span<const Write> group = writes.of(transfer.sender);
    // The writes on one tile are disjoint once overlaps are refused, so
    // they end in the order they begin, and those that meet the read sit
    // together after the first that ends past its start. (Where overlaps
    // were found, a hazard behind one may go untold.)
    if (group.empty() || read_end <= group.front().begin || read_begin >= group.back().end) continue;
    auto it = std::partition_point(group.begin(), group.end(), [&](const Write& w) { return w.end <= read_begin; });
    for (; it != group.end() && it->begin < read_end; ++it) {
      if (ancestry.follows(index, it->transfer) || ancestry.follows(it->transfer, index)) continue;
      if (!add(fault(transfers, index, "source",
                     "it sends from memory that " + transfer_label(transfers, it->transfer) + " writes on tile " +
                         std::to_string(transfer.sender) +
                         " and no `after` orders the two: it would send data that may or may not have arrived",
                     std::nullopt, it->transfer))) {
        return false;
      }
      break;
    }
  }
  return true;
}

}  // namespace

void find_memory_faults(const Topology& topology, TransferList transfers, const std::vector<bool>& sound,
                        const FaultSink& add) {
  const WritesByTile writes = collect_writes(topology.tile_count(), transfers, sound);
  if (!find_destination_overlaps(transfers, writes, add)) return;
  (void)find_unordered_hazards(transfers, sound, writes, add);
}

std::optional<DescriptionFault> find_memory_fault(const Topology& topology, TransferList transfers) {
  std::optional<DescriptionFault> first;
  find_memory_faults(topology, transfers, std::vector<bool>(transfers.size(), true), [&](DescriptionFault found) {
    first = std::move(found);
    return false;
  });
  return first;
}

}  // namespace velquor::checks
