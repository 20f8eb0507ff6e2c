// The composer against an exact method of its own: on tiny exchanges every
// order of the roles on each tile gives the optimum, and the composer's
// bound may never pass it, its horizon never fall below it, and it may
// claim a proven optimum only on it. Then the effort: a larger effort never
// gives a later horizon.

#include "composing/constraints.hpp"
#include "composing/inputs.hpp"
#include "composing/neighbourhood.hpp"
#include "exchange/check.hpp"
#include "patterns/patterns.hpp"
#include "support/every_order.hpp"

#include <velquor/composing.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace velquor {
namespace {

const Topology& board() {
  static const Topology topology = Topology::quarn();
  return topology;
}

// Tiny exchanges drawn from a fixed stream: 2 to 6 transfers on 2 to 5
// tiles, some `after` an earlier one, few enough orders to try them all.
std::vector<std::vector<Transfer>> tiny_exchanges(std::size_t wanted) {
  constexpr std::uint64_t MOST_ORDERS = 20'000;
  std::vector<std::vector<Transfer>> found;
  for (std::uint32_t seed = 1; found.size() < wanted; ++seed) {
    std::vector<Transfer> transfers = patterns::small_random(seed, 2 + seed % 5, 2 + seed % 4);
    if (!check_description(board(), transfers)) continue;
    if (testing::EveryOrder(board(), transfers).orders(MOST_ORDERS + 1) > MOST_ORDERS) continue;
    found.push_back(std::move(transfers));
  }
  return found;
}

TEST(ComposerExact, BoundHorizonAndCertificateAgreeWithEveryOrder) {
  std::size_t reached = 0;
  const auto exchanges = tiny_exchanges(60);
  for (std::size_t k = 0; k < exchanges.size(); ++k) {
    SCOPED_TRACE("exchange " + std::to_string(k));
    const std::uint64_t optimum = testing::EveryOrder(board(), exchanges[k]).optimum();
    for (const std::uint64_t effort : {std::uint64_t{0}, std::uint64_t{2'000}, ComposeOptions::DEFAULT_EFFORT}) {
      const auto composed = compose_exchange(board(), exchanges[k], ComposeOptions{.effort = effort, .jobs = 1});
      ASSERT_TRUE(composed.has_value());
      EXPECT_LE(composed->lower_bound, optimum) << "effort " << effort;
      EXPECT_GE(composed->horizon, optimum) << "effort " << effort;
      if (composed->optimal) {
        EXPECT_EQ(composed->horizon, optimum) << "effort " << effort;
      }
      if (effort == ComposeOptions::DEFAULT_EFFORT && composed->horizon == optimum) ++reached;
    }
  }
  // At the default effort the search settles tiny exchanges.
  EXPECT_GE(reached, exchanges.size() - 2);
}

TEST(ComposerExact, MoreEffortNeverEndsLater) {
  std::vector<std::vector<Transfer>> exchanges;
  for (std::uint32_t seed = 100; seed < 106; ++seed) exchanges.push_back(patterns::small_random(seed, 6 + seed % 6, 6));
  exchanges.push_back(patterns::halo(3, 4));
  exchanges.push_back(patterns::ring_all_reduce(4, 16));
  exchanges.push_back(patterns::group_all_to_all(2, 4, 8));
  for (std::size_t k = 0; k < exchanges.size(); ++k) {
    SCOPED_TRACE("exchange " + std::to_string(k));
    if (!check_description(board(), exchanges[k])) continue;
    std::uint64_t last = ~std::uint64_t{0};
    for (const std::uint64_t effort : {0u, 500u, 3'000u, 15'000u, 60'000u}) {
      const auto composed = compose_exchange(board(), exchanges[k], ComposeOptions{.effort = effort, .jobs = 1});
      ASSERT_TRUE(composed.has_value());
      EXPECT_LE(composed->horizon, last) << "effort " << effort;
      last = composed->horizon;
    }
  }
}

// The bound of a busy tile's neighbourhood keeps only some roles of the
// exchange, so it may never pass the optimum of the whole, whatever the
// work it is given; on some tiny exchanges it is all the bound there is.
TEST(ComposerExact, NeighbourhoodBoundNeverPassesEveryOrder) {
  std::size_t raised = 0;
  for (const std::vector<Transfer>& transfers : tiny_exchanges(60)) {
    const std::uint64_t optimum = testing::EveryOrder(board(), transfers).optimum();
    const auto order = checks::check_and_order(board(), transfers);
    ASSERT_TRUE(order.has_value());
    const compose::Model model = compose::build_model(board(), transfers);
    const std::uint64_t first = compose::lower_bound(model, *order);
    std::uint64_t work = 1'000'000;
    const compose::NeighbourhoodBound near =
        compose::neighbourhood_bound(model, compose::piece_windows(model, *order), first, 2 * optimum, work);
    EXPECT_LE(near.bound, optimum);
    if (near.bound > first) {
      ++raised;
      EXPECT_EQ(near.tiles.front(), near.tile);
      EXPECT_FALSE(near.transfers.empty());
    }
  }
  EXPECT_GE(raised, 1u);
}

}  // namespace
}  // namespace velquor
