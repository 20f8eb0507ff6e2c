// The composer against the optimum: small exchanges whose optimum is known,
// and random ones where the exact search proves it.

#include "composing/inputs.hpp"
#include "composing/placement.hpp"
#include "composing/repair.hpp"
#include "patterns/patterns.hpp"

#include <velquor/composing.hpp>
#include <velquor/verifying.hpp>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace velquor {
namespace {

const Topology& board() {
  static const Topology topology = Topology::quarn();
  return topology;
}

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void expect_clean(std::span<const Transfer> transfers, const ComposedExchange& composed) {
  const ExchangeReport report = verify_exchange(board(), composed.programs, ProgramForm::Whole, transfers).value();
  for (const Finding& finding : report.findings) {
    ADD_FAILURE() << finding_name(finding.kind) << " on tile " << finding.tile << ": " << finding.message;
  }
  EXPECT_EQ(report.horizon, composed.horizon);
}

// Whether `starts` keeps the role rules: no two roles of a tile share a
// cycle, every piece at or past its natural start, every `after` kept.
// Returns the horizon, or 0 when a rule is broken.
std::uint64_t horizon_if_valid(const compose::Model& model, const std::vector<std::uint64_t>& starts) {
  struct Hold {
    std::uint64_t begin, end;
  };
  std::vector<std::vector<Hold>> holds(model.tile_count);
  std::vector<std::uint64_t> transfer_end(model.transfers.size(), 0);
  std::uint64_t horizon = 0;
  for (std::size_t p = 0; p < model.pieces.size(); ++p) {
    const compose::Piece& piece = model.pieces[p];
    if (starts[p] < piece.natural_start) return 0;
    holds[piece.sender].push_back({starts[p], compose::send_end(starts[p], piece.words) + 1});
    for (const compose::PieceReceiver& receiver : model.receivers_of(piece)) {
      const std::uint64_t begin = static_cast<std::uint64_t>(static_cast<std::int64_t>(starts[p]) + receiver.mux + 1);
      holds[receiver.tile].push_back({begin, begin + compose::receive_tail(receiver, piece.words)});
    }
    const std::uint64_t end = compose::piece_end(model, piece, starts[p]);
    transfer_end[piece.transfer] = std::max(transfer_end[piece.transfer], end);
    horizon = std::max(horizon, end);
  }
  for (auto& tile : holds) {
    std::ranges::sort(tile, {}, &Hold::begin);
    for (std::size_t k = 1; k < tile.size(); ++k) {
      if (tile[k].begin < tile[k - 1].end) return 0;
    }
  }
  for (std::size_t p = 0; p < model.pieces.size(); ++p) {
    for (const std::size_t before : model.transfers[model.pieces[p].transfer].after) {
      if (starts[p] <= transfer_end[before]) return 0;
    }
  }
  return horizon;
}

TEST(ComposerOptimum, SmallExchangesReachTheirKnownOptimum) {
  const std::string folder = VELQUOR_TEST_DATA "/optima/";
  const auto optima = nlohmann::json::parse(read_text(folder + "optima.json"));
  ASSERT_EQ(optima.size(), 4u);
  for (const auto& [file, known] : optima.items()) {
    SCOPED_TRACE(file);
    const auto transfers = read_exchange(read_text(folder + file));
    ASSERT_TRUE(transfers.has_value());
    const auto optimum = known.at("optimum").get<std::uint32_t>();
    // The schedule that reaches the optimum keeps the composer's own rules
    // and ends on the optimum under them.
    ASSERT_TRUE(check_description(board(), *transfers).has_value());
    const compose::Model model = compose::build_model(board(), *transfers);
    EXPECT_EQ(horizon_if_valid(model, known.at("start_cycles").get<std::vector<std::uint64_t>>()), optimum);

    const auto composed = compose_exchange(board(), *transfers);
    ASSERT_TRUE(composed.has_value());
    EXPECT_EQ(composed->horizon, optimum);
    EXPECT_TRUE(composed->optimal);
    EXPECT_EQ(composed->lower_bound, optimum);
    expect_clean(*transfers, *composed);
  }
}

TEST(ComposerOptimum, BoundNeverPassesTheProvenOptimum) {
  std::size_t proven = 0;
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::vector<Transfer> transfers = patterns::small_random(seed, 2 + seed % 7, 5);
    const auto greedy = compose_exchange(board(), transfers, ComposeOptions{.effort = 0});
    const auto searched = compose_exchange(board(), transfers, ComposeOptions{.effort = 20'000});
    ASSERT_TRUE(greedy && searched);
    EXPECT_LE(searched->horizon, greedy->horizon);
    EXPECT_LE(greedy->lower_bound, searched->horizon);
    EXPECT_EQ(greedy->optimal, greedy->horizon == greedy->lower_bound);
    if (searched->optimal) {
      ++proven;
      EXPECT_EQ(searched->lower_bound, searched->horizon);
    }
    expect_clean(transfers, *searched);
  }
  // The search settles these small exchanges: a weaker search would show here.
  EXPECT_GE(proven, 38u);
}

TEST(ComposerOptimum, EffortZeroRunsNoSearchAndEveryEffortIsRepeatable) {
  const auto transfers = read_exchange(read_text(VELQUOR_TEST_DATA "/optima/mixed-12.json"));
  ASSERT_TRUE(transfers.has_value());
  const auto greedy = compose_exchange(board(), *transfers, ComposeOptions{.effort = 0});
  ASSERT_TRUE(greedy.has_value());
  EXPECT_GT(greedy->horizon, 1776u);  // the greedy strategies alone miss the optimum here
  EXPECT_FALSE(greedy->optimal);
  EXPECT_LE(greedy->lower_bound, 1776u);
  for (const std::uint64_t effort : {std::uint64_t{0}, std::uint64_t{500}, ComposeOptions::DEFAULT_EFFORT}) {
    const auto first = compose_exchange(board(), *transfers, ComposeOptions{.effort = effort});
    const auto second = compose_exchange(board(), *transfers, ComposeOptions{.effort = effort});
    ASSERT_TRUE(first && second);
    EXPECT_EQ(write_composed_json(*first), write_composed_json(*second)) << "effort " << effort;
  }
}

// A tile that forwards to two children sends one after the other: the bound
// counts the second send before the second child's road, so on a tree
// broadcast it comes within 1 % of the greedy horizon, and the search
// closes the rest.
TEST(ComposerOptimum, TreeBroadcastBoundCountsEachTilesSendsInTurn) {
  const std::vector<Transfer> transfers = patterns::relay_tree(63);
  const auto greedy = compose_exchange(board(), transfers, ComposeOptions{.effort = 0});
  const auto searched = compose_exchange(board(), transfers);
  ASSERT_TRUE(greedy && searched);
  EXPECT_LE(greedy->horizon * 100, greedy->lower_bound * 101ull);
  EXPECT_TRUE(searched->optimal);
  EXPECT_LE(searched->horizon, greedy->horizon);
  expect_clean(transfers, *searched);
}

// The repair's exact steps lay a region again with every other role held
// where it stands: the schedule they leave must keep every rule, end no
// later than where they began, and on the halo's window (whose greedy
// schedule ends 9 % past its bound) end sooner. With `after`, the windows
// that held pieces leave the freed ones must hold too.
TEST(ComposerRepair, ExactStepsKeepTheRulesAndEndNoLater) {
  const struct {
    const char* name;
    std::vector<Transfer> transfers;
    bool shorter;
  } cases[] = {
      {"halo window 5 x 5", patterns::halo_window(5, 5, 46), true},
      {"ring all-reduce", patterns::ring_all_reduce(12, 16), false},
      {"random with after", patterns::small_random(7, 40, 8), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const compose::Model model = compose::build_model(board(), c.transfers);
    compose::Placement placement(model);
    for (std::uint32_t t = 0; t < c.transfers.size(); ++t) placement.place(t);
    const compose::Schedule start = std::move(placement).take();
    ASSERT_EQ(horizon_if_valid(model, start.starts), start.horizon);
    compose::Repair repair(model, start);
    repair.run_exact(20'000, 0);
    const compose::Schedule& found = repair.best();
    EXPECT_EQ(horizon_if_valid(model, found.starts), found.horizon);
    EXPECT_LE(found.horizon, start.horizon);
    if (c.shorter) {
      EXPECT_LT(found.horizon, start.horizon);
    }
  }
}

}  // namespace
}  // namespace velquor
