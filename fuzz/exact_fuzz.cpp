// Fuzz target: the composer's certificate. Tiny exchanges (up to five
// transfers among four tiles, some `after` an earlier one, now and then a
// transfer cut into two pieces) are drawn from the input and solved apart
// from the composer, by every order of the roles on each tile. At the drawn
// effort the composer's bound must not pass that optimum, its horizon must
// not fall below it, and it may claim a proven optimum only on it; the
// bound of a busy tile's neighbourhood, given the drawn work, must not pass
// it either.

#include "check.hpp"

#include "composing/constraints.hpp"
#include "composing/inputs.hpp"
#include "composing/neighbourhood.hpp"
#include "exchange/check.hpp"
#include "support/every_order.hpp"

#include <velquor/composing.hpp>

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace velquor;

const Topology& quarn() {
  static const Topology topology = Topology::quarn();
  return topology;
}

// Row neighbours, a corner and the middle of the board.
constexpr std::array<std::uint16_t, 4> TILES = {0, 1, 64, 780};
constexpr std::uint64_t MOST_ORDERS = 5'000;

std::vector<Transfer> draw(FuzzedDataProvider& in) {
  const auto count = in.ConsumeIntegralInRange<std::size_t>(1, 5);
  std::array<std::uint32_t, TILES.size()> received{};
  std::vector<Transfer> transfers;
  for (std::size_t index = 0; index < count; ++index) {
    Transfer t;
    t.name = "t" + std::to_string(index);
    const auto sender = in.ConsumeIntegralInRange<std::size_t>(0, TILES.size() - 1);
    const auto fan = in.ConsumeIntegralInRange<std::size_t>(1, 2);
    t.sender = TILES[sender];
    std::uint32_t offset = 0;
    for (std::size_t k = 1; k <= fan; ++k) {
      const std::size_t receiver = (sender + k * in.ConsumeIntegralInRange<std::size_t>(1, 3)) % TILES.size();
      if (receiver == sender || std::ranges::find(t.receivers, TILES[receiver]) != t.receivers.end()) continue;
      t.receivers.push_back(TILES[receiver]);
      offset = std::max(offset, received[receiver]);
    }
    if (t.receivers.empty()) t.receivers.push_back(TILES[(sender + 1) % TILES.size()]);
    t.words = in.ConsumeBool() ? in.ConsumeIntegralInRange<std::uint32_t>(1, 300)
                               : in.ConsumeIntegralInRange<std::uint32_t>(4100, 4200);
    t.source = 0x1000;
    for (const std::uint16_t tile : t.receivers) {
      const std::size_t at = static_cast<std::size_t>(std::ranges::find(TILES, tile) - TILES.begin());
      offset = std::max(offset, received[at]);
    }
    t.destination = RECEIVE_WINDOW_BASE + 4 * offset;
    for (const std::uint16_t tile : t.receivers) {
      received[static_cast<std::size_t>(std::ranges::find(TILES, tile) - TILES.begin())] = offset + t.words;
    }
    if (index > 0 && in.ConsumeIntegralInRange<unsigned>(0, 3) == 0) {
      t.after.push_back(in.ConsumeIntegralInRange<std::size_t>(0, index - 1));
    }
    transfers.push_back(std::move(t));
  }
  return transfers;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::uint64_t effort = in.ConsumeIntegralInRange<std::uint64_t>(0, 20'000);
  const std::vector<Transfer> transfers = draw(in);
  if (!check_description(quarn(), transfers)) return 0;
  const velquor::testing::EveryOrder exact(quarn(), transfers);
  if (exact.orders(MOST_ORDERS + 1) > MOST_ORDERS) return 0;
  const std::uint64_t optimum = exact.optimum();
  const auto composed = compose_exchange(quarn(), transfers, ComposeOptions{.effort = effort, .jobs = 1});
  FUZZ_CHECK(composed.has_value());
  FUZZ_TRACE("%zu transfers, effort %llu: optimum %llu, horizon %u, bound %u%s", transfers.size(),
             static_cast<unsigned long long>(effort), static_cast<unsigned long long>(optimum), composed->horizon,
             composed->lower_bound, composed->optimal ? ", proven" : "");
  FUZZ_CHECK(composed->lower_bound <= optimum);
  FUZZ_CHECK(composed->horizon >= optimum);
  FUZZ_CHECK(!composed->optimal || composed->horizon == optimum);

  const auto order = checks::check_and_order(quarn(), transfers);
  FUZZ_CHECK(order.has_value());
  const compose::Model model = compose::build_model(quarn(), transfers);
  std::uint64_t work = 50 * effort;
  const compose::NeighbourhoodBound near = compose::neighbourhood_bound(
      model, compose::piece_windows(model, *order), compose::lower_bound(model, *order), 2 * optimum, work);
  FUZZ_TRACE("neighbourhood of tile %u: bound %llu", near.tile, static_cast<unsigned long long>(near.bound));
  FUZZ_CHECK(near.bound <= optimum);
  return 0;
}
