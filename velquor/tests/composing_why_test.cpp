// Why a composed exchange ends where it does: the chain of roles that ends
// on the horizon, the witness of the bound, and where the busiest tile
// waits, on exchanges whose answer is known by hand, and their rules on
// every pattern.

#include "patterns/patterns.hpp"

#include <velquor/composing.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace velquor {
namespace {

const Topology& board() {
  static const Topology topology = Topology::quarn();
  return topology;
}

std::uint32_t row_of(std::uint16_t logical) { return board().logical_to_physical[logical] >> 6; }

std::int32_t mux_of(std::uint16_t sender, std::uint16_t receiver) {
  return time_to_mux(board().logical_to_physical[sender], board().logical_to_physical[receiver]);
}

ComposedExchange compose(const std::vector<Transfer>& transfers, std::uint64_t effort = 2'000) {
  auto composed = compose_exchange(board(), transfers, {.effort = effort, .jobs = 1});
  EXPECT_TRUE(composed.has_value()) << (composed ? "" : composed.error().message);
  return composed ? std::move(*composed) : ComposedExchange{};
}

// The cycles a link claims, checked against the schedule the exchange
// reports: a send from its start cycle, a receive from the cycle after its
// first word reaches the mux, each to its end.
void expect_link_in_schedule(const std::vector<Transfer>& transfers, const ComposedExchange& composed,
                             const ChainLink& link) {
  ASSERT_LT(link.transfer, transfers.size());
  const Transfer& transfer = transfers[link.transfer];
  ASSERT_LT(link.piece, composed.transfers[link.transfer].pieces.size());
  const ComposedPiece& piece = composed.transfers[link.transfer].pieces[link.piece];
  if (link.role == LinkRole::Send) {
    EXPECT_EQ(link.tile, transfer.sender);
    EXPECT_EQ(link.begin, piece.start_cycle);
    EXPECT_EQ(link.end, std::max(piece.start_cycle + piece.words, 6u));
    return;
  }
  const auto at = std::ranges::find(transfer.receivers, link.tile);
  ASSERT_NE(at, transfer.receivers.end());
  const std::uint32_t receive = piece.receive_cycles[static_cast<std::size_t>(at - transfer.receivers.begin())];
  EXPECT_EQ(link.begin, receive + 1);
  EXPECT_EQ(link.end, receive + 2 * row_of(link.tile) + piece.words + 58);
}

// The chain's rules: the last link ends on the horizon, the first starts at
// its earliest cycle, and every other starts when its reason frees it.
void expect_tight_chain(const std::vector<Transfer>& transfers, const ComposedExchange& composed) {
  const std::vector<ChainLink>& chain = composed.critical_chain;
  ASSERT_FALSE(chain.empty());
  EXPECT_EQ(chain.back().end, composed.horizon);
  EXPECT_TRUE(chain.front().reason == ChainReason::Earliest || chain.front().reason == ChainReason::Later);
  for (std::size_t k = 0; k < chain.size(); ++k) {
    SCOPED_TRACE("link " + std::to_string(k));
    const ChainLink& link = chain[k];
    expect_link_in_schedule(transfers, composed, link);
    if (k == 0) continue;
    const ChainLink& before = chain[k - 1];
    switch (link.reason) {
      case ChainReason::TileBusy:
        EXPECT_EQ(link.tile, before.tile);
        EXPECT_EQ(link.begin, before.end + 1);
        break;
      case ChainReason::After:
        EXPECT_EQ(link.role, LinkRole::Send);
        EXPECT_EQ(link.begin, before.end + 1);
        EXPECT_NE(std::ranges::find(transfers[link.transfer].after, before.transfer),
                  transfers[link.transfer].after.end());
        break;
      case ChainReason::SamePiece:
        EXPECT_EQ(link.transfer, before.transfer);
        EXPECT_EQ(link.piece, before.piece);
        EXPECT_FALSE(link.role == before.role && link.tile == before.tile);
        break;
      case ChainReason::Earliest:
      case ChainReason::Later: ADD_FAILURE() << "a first link's reason past the first link";
    }
  }
}

// The witness gives the bound: a tile's parts sum to it, a path follows
// `after`, a search refused the horizon below it.
void expect_witness(const std::vector<Transfer>& transfers, const ComposedExchange& composed) {
  const BoundWitness& witness = composed.bound_witness;
  EXPECT_EQ(witness.value, composed.lower_bound);
  switch (witness.kind) {
    case WitnessKind::Tile:
      EXPECT_EQ(witness.head + witness.load + witness.roles - 1 + witness.ahead, witness.value);
      break;
    case WitnessKind::Piece: ASSERT_EQ(witness.transfers.size(), 1u); break;
    case WitnessKind::AfterPath:
      ASSERT_GE(witness.transfers.size(), 2u);
      for (std::size_t k = 1; k < witness.transfers.size(); ++k) {
        const std::vector<std::size_t>& after = transfers[witness.transfers[k]].after;
        EXPECT_NE(std::ranges::find(after, witness.transfers[k - 1]), after.end());
      }
      break;
    case WitnessKind::Neighbourhood: EXPECT_FALSE(witness.tiles.empty()); [[fallthrough]];
    case WitnessKind::WindowSearch:
    case WitnessKind::ExactSearch: EXPECT_EQ(witness.refused + 1, witness.value); break;
    case WitnessKind::None: ADD_FAILURE() << "no witness for bound " << composed.lower_bound;
  }
}

std::vector<ChainReason> reasons_of(const std::vector<ChainLink>& chain) {
  std::vector<ChainReason> reasons;
  for (const ChainLink& link : chain) reasons.push_back(link.reason);
  return reasons;
}

TEST(ComposerWhy, PieceAloneStartsAtItsEarliestCycle) {
  // Tile 0 to tile 1 (physical 0 to 2, row 0): the route takes -28 cycles to
  // the mux, so the piece starts at 28 and its receive holds cycles 1 to 158.
  const std::vector<Transfer> transfers{{"a", 0, {1}, 100, 0x1000, 0x50000, {}}};
  const ComposedExchange composed = compose(transfers);
  ASSERT_EQ(composed.horizon, 158u);
  EXPECT_EQ(composed.critical_chain,
            (std::vector<ChainLink>{{0, 0, 1, LinkRole::Receive, 1, 158, ChainReason::Earliest}}));
  EXPECT_EQ(composed.bound_witness,
            (BoundWitness{.kind = WitnessKind::Piece, .value = 158, .transfers = {0}, .piece = 0}));
}

TEST(ComposerWhy, BusyTileChainsItsReceivesBackToBack) {
  // Three blocks of 100 words into tile 1 (row 0): 158 cycles each, the
  // first from cycle 1 (no word reaches a mux before cycle 0).
  const std::vector<Transfer> transfers{{"a", 0, {1}, 100, 0x1000, 0x50000, {}},
                                        {"b", 2, {1}, 100, 0x1000, 0x50190, {}},
                                        {"c", 3, {1}, 100, 0x1000, 0x50320, {}}};
  const ComposedExchange composed = compose(transfers);
  ASSERT_EQ(composed.horizon, 474u);
  expect_tight_chain(transfers, composed);
  const std::vector<ChainLink>& chain = composed.critical_chain;
  EXPECT_EQ(reasons_of(chain),
            (std::vector{ChainReason::Earliest, ChainReason::TileBusy, ChainReason::TileBusy}));
  for (const ChainLink& link : chain) EXPECT_EQ(link.tile, 1u);
  EXPECT_EQ(chain.front().begin, 1u);
  EXPECT_EQ(composed.bound_witness, (BoundWitness{.kind = WitnessKind::Tile,
                                                  .value = 474,
                                                  .tile = 1,
                                                  .head = 1,
                                                  .load = 3 * 157,
                                                  .ahead = 0,
                                                  .roles = 3}));
  // The busiest tile waits for the first word to reach it, and a cycle
  // between each two roles: its busy and idle cycles make the horizon.
  ASSERT_TRUE(composed.busiest_wait);
  EXPECT_EQ(composed.busiest_wait->tile, 1u);
  EXPECT_EQ(composed.busiest_wait->idle, 3u);
  EXPECT_EQ(composed.busiest_wait->idle + busiest_tile(board(), transfers)->cycles, composed.horizon);
  EXPECT_EQ(composed.busiest_wait->gap_begin, 0u);
  EXPECT_EQ(composed.busiest_wait->gap_cycles, 1u);
  EXPECT_EQ(composed.busiest_wait->waits_for, std::vector<ChainLink>{chain.front()});
}

TEST(ComposerWhy, RelayFollowsItsAfterPath) {
  // Tile 0 to 1, 1 forwards to 2, 2 to 3: each send starts the cycle after
  // the receive before it ends, on the tile that received.
  const std::vector<Transfer> transfers{{"a", 0, {1}, 100, 0x1000, 0x50000, {}},
                                        {"b", 1, {2}, 100, 0x50000, 0x50000, {0}},
                                        {"c", 2, {3}, 100, 0x50000, 0x50000, {1}}};
  const ComposedExchange composed = compose(transfers);
  const std::int64_t b_start = 158 + 1;
  const std::int64_t b_end = b_start + mux_of(1, 2) + 2 * row_of(2) + 100 + 58;
  const std::int64_t c_end = b_end + 1 + mux_of(2, 3) + 2 * row_of(3) + 100 + 58;
  ASSERT_EQ(composed.horizon, c_end);
  expect_tight_chain(transfers, composed);
  const std::vector<ChainLink>& chain = composed.critical_chain;
  EXPECT_EQ(reasons_of(chain), (std::vector{ChainReason::Earliest, ChainReason::After, ChainReason::SamePiece,
                                            ChainReason::After, ChainReason::SamePiece}));
  const std::vector<std::uint16_t> tiles{1, 1, 2, 2, 3};
  for (std::size_t k = 0; k < chain.size(); ++k) EXPECT_EQ(chain[k].tile, tiles[k]) << "link " << k;
  EXPECT_EQ(chain[1].begin, b_start);
  EXPECT_EQ(composed.bound_witness,
            (BoundWitness{.kind = WitnessKind::AfterPath, .value = static_cast<std::uint32_t>(c_end),
                          .transfers = {0, 1, 2}}));
}

TEST(ComposerWhy, EveryPatternHasATightChainAndAWitness) {
  const std::vector<std::pair<const char*, std::function<std::vector<Transfer>()>>> cases = {
      {"ring", [] { return patterns::ring(12); }},
      {"halo", [] { return patterns::halo(4, 6); }},
      {"relay chain", [] { return patterns::relay_chain(6); }},
      {"relay tree", [] { return patterns::relay_tree(15); }},
      {"gather", [] { return patterns::gather(16); }},
      {"broadcast", [] { return patterns::broadcast(16); }},
      {"groups", [] { return patterns::groups(4, 5); }},
      {"random", [] { return patterns::random(40, 4, 3); }},
      {"small random", [] { return patterns::small_random(5, 20, 12); }},
  };
  for (const auto& [name, make] : cases) {
    for (const std::uint64_t effort : {std::uint64_t{0}, std::uint64_t{5'000}}) {
      SCOPED_TRACE(std::string(name) + ", effort " + std::to_string(effort));
      const std::vector<Transfer> transfers = make();
      const ComposedExchange composed = compose(transfers, effort);
      expect_tight_chain(transfers, composed);
      expect_witness(transfers, composed);
      const auto busiest = busiest_tile(board(), transfers);
      ASSERT_TRUE(busiest && composed.busiest_wait);
      EXPECT_EQ(composed.busiest_wait->tile, busiest->tile);
      if (composed.busiest_wait->gap_cycles > 0) {
        const ChainLink& resumes = composed.busiest_wait->waits_for.back();
        EXPECT_EQ(resumes.tile, busiest->tile);
        EXPECT_EQ(resumes.begin, composed.busiest_wait->gap_begin + composed.busiest_wait->gap_cycles);
      }
    }
  }
}

TEST(ComposerWhy, EmptyExchangeHasNoChainAndNoWitness) {
  const ComposedExchange composed = compose({});
  EXPECT_TRUE(composed.critical_chain.empty());
  EXPECT_EQ(composed.bound_witness, BoundWitness{});
  EXPECT_FALSE(composed.busiest_wait);
}

}  // namespace
}  // namespace velquor
