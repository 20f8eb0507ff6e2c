#include "priority.hpp"

#include "constraints.hpp"
#include "radix.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <functional>
#include <optional>
#include <queue>
#include <utility>
#include <vector>

namespace velquor::compose {

namespace {

constexpr std::uint32_t MAX_ROUNDS = 64;
// Fresh keys the earliest-first heap may compute per transfer before the
// strategy is given up: where every placement moves every other transfer's
// start (many transfers into one tile) it would cost a probe per pair.
constexpr std::size_t FRESH_KEYS_PER_TRANSFER = 32;

// Per transfer, the load of its busiest tile.
std::vector<std::uint64_t> busiest_loads(const Model& model) {
  const std::vector<std::uint64_t> load = tile_loads(model);
  std::vector<std::uint64_t> busiest(model.transfers.size(), 0);
  for (std::size_t index = 0; index < busiest.size(); ++index) {
    const documents::TransferRef& transfer = model.transfers[index];
    busiest[index] = load[transfer.sender];
    for (const std::uint16_t receiver : transfer.receivers) busiest[index] = std::max(busiest[index], load[receiver]);
  }
  return busiest;
}

// Per transfer, how long its first piece runs past its start: among
// transfers that share a tile, the longest tail goes first, so that the
// tile's last role is the one whose receives end soonest after it.
std::vector<std::uint64_t> tails(const Model& model) {
  std::vector<std::uint64_t> tail(model.transfers.size(), 0);
  for (std::size_t index = 0; index < tail.size(); ++index) {
    const Piece& piece = model.pieces[model.first_piece[index]];
    tail[index] = piece_end(model, piece, piece.natural_start) - piece.natural_start;
  }
  return tail;
}

// The transfers by two keys, the larger first. A follower never outranks
// what it follows: it takes their keys where those are larger, and where
// both keys tie the stable sort keeps the order that respects `after`.
std::vector<std::uint32_t> by_keys(const Model& model, std::span<const std::uint32_t> after_order,
                                   std::vector<std::uint64_t> first, std::vector<std::uint64_t> second) {
  for (const std::uint32_t index : after_order) {
    for (const std::uint32_t before : model.after_of(index)) {
      if (std::pair(first[before], second[before]) < std::pair(first[index], second[index])) {
        first[index] = first[before];
        second[index] = second[before];
      }
    }
  }
  std::vector<std::uint32_t> order(after_order.size());
  if (order.size() >= RADIX_LEAST) {
    std::uint64_t most_first = 0;
    std::uint64_t most_second = 0;
    for (const std::uint32_t index : after_order) {
      most_first = std::max(most_first, first[index]);
      most_second = std::max(most_second, second[index]);
    }
    const auto second_bits = static_cast<unsigned>(std::bit_width(most_second));
    if (std::bit_width(most_first) + second_bits <= 32) {
      // Both keys, counted down from their largest, in the upper half of a
      // word whose lower half is the position: one sort by counting, and
      // equals keep the order of positions.
      std::vector<std::uint64_t> packed(order.size());
      for (std::uint32_t k = 0; k < packed.size(); ++k) {
        const std::uint32_t index = after_order[k];
        packed[k] = ((most_first - first[index]) << second_bits | (most_second - second[index])) << 32 | k;
      }
      std::vector<std::uint64_t> scratch;
      radix_sort(std::span(packed), [](std::uint64_t word) { return word >> 32; },
                 (most_first << second_bits) | most_second, scratch);
      for (std::size_t k = 0; k < order.size(); ++k) order[k] = after_order[static_cast<std::uint32_t>(packed[k])];
      return order;
    }
  }
  // Keys too wide to pack are sorted as records that hold both keys and the
  // position, so that a comparison reads its two records and nothing else.
  struct Keyed {
    std::uint64_t first;
    std::uint64_t second;
    std::uint32_t at;
  };
  std::vector<Keyed> keyed(after_order.size());
  for (std::uint32_t k = 0; k < keyed.size(); ++k) {
    keyed[k] = {first[after_order[k]], second[after_order[k]], k};
  }
  std::ranges::sort(keyed, [](const Keyed& a, const Keyed& b) {
    if (a.first != b.first) return a.first > b.first;
    if (a.second != b.second) return a.second > b.second;
    return a.at < b.at;
  });
  for (std::size_t k = 0; k < keyed.size(); ++k) order[k] = after_order[keyed[k].at];
  return order;
}

std::vector<std::uint32_t> busiest_first(const Model& model, std::span<const std::uint32_t> after_order) {
  return by_keys(model, after_order, busiest_loads(model), tails(model));
}

std::vector<std::uint32_t> rounds(const Model& model, std::span<const std::uint32_t> after_order) {
  std::vector<std::uint32_t> receiving_round(model.tile_count, 0);
  std::vector<std::uint8_t> taken(model.transfers.size(), 0);
  std::vector<std::uint32_t> remaining(after_order.begin(), after_order.end());
  std::vector<std::uint32_t> order;
  order.reserve(remaining.size());
  // Past the last round the rest keep their order: a chain through `after`
  // would otherwise take a round per transfer.
  for (std::uint32_t round = 1; !remaining.empty() && round <= MAX_ROUNDS; ++round) {
    std::vector<std::uint32_t> later;
    for (const std::uint32_t index : remaining) {
      const documents::TransferRef& transfer = model.transfers[index];
      const bool ready = std::ranges::all_of(model.after_of(index), [&](std::uint32_t before) { return taken[before] != 0; });
      if (!ready || receiving_round[transfer.sender] == round) {
        later.push_back(index);
        continue;
      }
      for (const std::uint16_t receiver : transfer.receivers) receiving_round[receiver] = round;
      taken[index] = 1;
      order.push_back(index);
    }
    remaining = std::move(later);
  }
  order.insert(order.end(), remaining.begin(), remaining.end());
  return order;
}

std::vector<std::uint32_t> longest_road(const Model& model, std::span<const std::uint32_t> after_order) {
  const Windows windows = piece_windows(model, after_order);
  std::vector<std::int64_t> road(model.transfers.size(), 0);
  for (std::size_t p = 0; p < model.pieces.size(); ++p) {
    const std::uint32_t transfer = model.pieces[p].transfer;
    road[transfer] = std::max(road[transfer], windows.tail[p]);
  }
  // A follower never outranks what it follows: its road is counted by its
  // longest piece, what it follows by the shortest piece of each follower,
  // so a follower cut into a long and a short piece could. Where the roads
  // tie, the stable sort keeps the order that respects `after`.
  for (const std::uint32_t index : after_order) {
    for (const std::uint32_t before : model.after_of(index)) road[index] = std::min(road[index], road[before]);
  }
  std::vector<std::uint32_t> order(after_order.begin(), after_order.end());
  sort_keeping_ties(order, [&](std::uint32_t a, std::uint32_t b) { return road[a] > road[b]; });
  return order;
}

// Each tile's load as its rank among the loads, equal loads equal ranks:
// keys that order the transfers as the loads do, and small enough to sort
// by counting in one pass.
std::vector<std::uint64_t> load_ranks(const Model& model) {
  const std::vector<std::uint64_t> load = tile_loads(model);
  std::vector<std::uint64_t> distinct = load;
  std::ranges::sort(distinct);
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  std::vector<std::uint64_t> rank(load.size());
  for (std::size_t tile = 0; tile < load.size(); ++tile) {
    rank[tile] = static_cast<std::uint64_t>(std::ranges::lower_bound(distinct, load[tile]) - distinct.begin());
  }
  return rank;
}

std::vector<std::uint32_t> senders_first(const Model& model, std::span<const std::uint32_t> after_order) {
  const std::vector<std::uint64_t> load = load_ranks(model);
  std::vector<std::uint64_t> sending(model.transfers.size(), 0);
  std::vector<std::uint64_t> receiving(model.transfers.size(), 0);
  for (std::size_t index = 0; index < sending.size(); ++index) {
    const documents::TransferRef& transfer = model.transfers[index];
    sending[index] = load[transfer.sender];
    for (const std::uint16_t receiver : transfer.receivers) receiving[index] = std::max(receiving[index], load[receiver]);
  }
  return by_keys(model, after_order, std::move(sending), std::move(receiving));
}

// Each transfer, in the order `base` gives (which respects `after`), takes
// the first round free on every tile it touches; with `ports`, a tile's
// sending and receiving sides are free apart. Rounds are bit sets per tile
// and side. Within a round, the transfers of the busiest tiles go first.
std::vector<std::uint32_t> matching(const Model& model, std::span<const std::uint32_t> base, bool ports) {
  std::vector<std::vector<std::uint64_t>> sending(model.tile_count);
  std::vector<std::vector<std::uint64_t>> receiving_sides(ports ? model.tile_count : 0);
  std::vector<std::vector<std::uint64_t>>& receiving = ports ? receiving_sides : sending;
  std::vector<std::uint32_t> round(model.transfers.size(), 0);
  const auto free_in = [](std::vector<std::uint64_t>& used, std::size_t word) {
    if (used.size() <= word) used.resize(word + 1, 0);
    return ~used[word];
  };
  for (const std::uint32_t index : base) {
    const documents::TransferRef& transfer = model.transfers[index];
    // A follower goes in a later round than what it follows.
    std::uint32_t earliest = 0;
    for (const std::uint32_t before : model.after_of(index)) earliest = std::max(earliest, round[before] + 1);
    for (std::size_t word = earliest / 64;; ++word) {
      std::uint64_t open = free_in(sending[transfer.sender], word);
      for (const std::uint16_t receiver : transfer.receivers) open &= free_in(receiving[receiver], word);
      if (word == earliest / 64) open &= ~std::uint64_t{0} << (earliest % 64);
      if (open == 0) continue;
      const auto bit = static_cast<std::uint32_t>(std::countr_zero(open));
      round[index] = static_cast<std::uint32_t>(word * 64) + bit;
      sending[transfer.sender][word] |= std::uint64_t{1} << bit;
      for (const std::uint16_t receiver : transfer.receivers) receiving[receiver][word] |= std::uint64_t{1} << bit;
      break;
    }
  }
  const std::vector<std::uint64_t> busiest = busiest_loads(model);
  std::vector<std::uint32_t> order(base.begin(), base.end());
  sort_keeping_ties(order, [&](std::uint32_t a, std::uint32_t b) {
    return round[a] != round[b] ? round[a] < round[b] : busiest[a] > busiest[b];
  });
  return order;
}

Schedule in_order(const Model& model, std::span<const std::uint32_t> order) {
  // What placing a transfer reads is asked for in stages ahead of it.
  constexpr std::array<std::size_t, 4> AHEAD = {24, 16, 8, 4};
  Placement placement(model);
  for (std::size_t k = 0; k < order.size(); ++k) {
    for (unsigned stage = 0; stage < AHEAD.size(); ++stage) {
      if (k + AHEAD[stage] < order.size()) placement.prefetch(order[k + AHEAD[stage]], stage);
    }
    placement.place(order[k]);
  }
  return std::move(placement).take();
}

// List scheduling in time: a heap of ready transfers keyed by the start
// they could take. A placement only takes cycles away, so a key never
// overstates a start; the top is placed once its fresh key still leads.
std::optional<Schedule> earliest_first(const Model& model, std::span<const std::uint32_t> after_order) {
  const std::vector<std::uint64_t> busiest = busiest_loads(model);
  const std::vector<std::uint64_t> tail = tails(model);
  std::vector<std::uint32_t> waiting(model.transfers.size(), 0);
  std::vector<std::vector<std::uint32_t>> followers(model.transfers.size());
  for (const std::uint32_t index : after_order) {
    waiting[index] = static_cast<std::uint32_t>(model.after_of(index).size());
    for (const std::uint32_t before : model.after_of(index)) followers[before].push_back(index);
  }
  struct Entry {
    std::uint64_t start;
    std::uint64_t busiest;
    std::uint64_t tail;
    std::uint32_t transfer;
    bool operator>(const Entry& other) const {
      if (start != other.start) return start > other.start;
      if (busiest != other.busiest) return busiest < other.busiest;
      if (tail != other.tail) return tail < other.tail;
      return transfer > other.transfer;
    }
  };
  Placement placement(model);
  std::priority_queue<Entry, std::vector<Entry>, std::greater<>> ready;
  const auto push = [&](std::uint32_t index) { ready.push({placement.earliest_start(index), busiest[index], tail[index], index}); };
  for (const std::uint32_t index : after_order) {
    if (waiting[index] == 0) push(index);
  }
  std::size_t budget = FRESH_KEYS_PER_TRANSFER * model.transfers.size();
  while (!ready.empty()) {
    if (budget-- == 0) return std::nullopt;
    Entry top = ready.top();
    ready.pop();
    top.start = placement.earliest_start(top.transfer);
    if (!ready.empty() && top > ready.top()) {
      ready.push(top);
      continue;
    }
    placement.place(top.transfer);
    for (const std::uint32_t follower : followers[top.transfer]) {
      if (--waiting[follower] == 0) push(follower);
    }
  }
  return std::move(placement).take();
}

}  // namespace

std::optional<Schedule> schedule_with(const Model& model, std::span<const std::uint32_t> after_order,
                                      Strategy strategy) {
  switch (strategy) {
    case Strategy::Description: return in_order(model, after_order);
    case Strategy::BusiestFirst: return in_order(model, busiest_first(model, after_order));
    case Strategy::Rounds: return in_order(model, rounds(model, after_order));
    case Strategy::EarliestFirst: return earliest_first(model, after_order);
    case Strategy::LongestRoad: return in_order(model, longest_road(model, after_order));
    case Strategy::SendersFirst: return in_order(model, senders_first(model, after_order));
    case Strategy::Matching: return in_order(model, matching(model, after_order, true));
    case Strategy::Pairs: return in_order(model, matching(model, busiest_first(model, after_order), false));
  }
  return std::nullopt;
}

namespace {

std::vector<Strategy> strategies_for(std::size_t pieces) {
  // Past this size each strategy costs seconds: one, which keeps the order
  // of the description wherever the tiles are equally busy.
  if (pieces > EXHAUSTIVE_PIECES) return {Strategy::SendersFirst};
  std::vector<Strategy> list = {Strategy::Description, Strategy::BusiestFirst, Strategy::Rounds, Strategy::LongestRoad,
                                Strategy::SendersFirst, Strategy::Matching, Strategy::Pairs};
  // The earliest-first strategy only where its heap stays cheap.
  if (pieces <= EARLIEST_FIRST_PIECES) list.push_back(Strategy::EarliestFirst);
  return list;
}

}  // namespace

Schedule best_schedule(const Model& model, std::span<const std::uint32_t> after_order, std::uint64_t bound, Crew& crew,
                       const StrategyReport& report) {
  const std::vector<Strategy> strategies = strategies_for(model.pieces.size());
  std::vector<std::optional<Schedule>> found(strategies.size());
  Schedule best;
  const auto work = [&](std::size_t k) { found[k] = schedule_with(model, after_order, strategies[k]); };
  // Each strategy in turn until one meets the bound; on several threads the
  // later ones may have run ahead, and are left.
  const auto done = [&](std::size_t k) {
    if (k == 0 || (found[k] && found[k]->horizon < best.horizon)) best = std::move(*found[k]);
    found[k].reset();
    if (report) report(static_cast<std::uint32_t>(k + 1), static_cast<std::uint32_t>(strategies.size()), best.horizon);
    return best.horizon > bound;
  };
  crew.run(strategies.size(), work, done);
  return best;
}

}  // namespace velquor::compose
