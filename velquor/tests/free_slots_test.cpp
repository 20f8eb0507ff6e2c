// The composer's free-gap structure against a plain array of cycles.

#include "composing/free_slots.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace velquor::compose {
namespace {

// Thousands of takes on two tiles, every query checked against a bitmap:
// enough to split blocks, drop emptied ones and reach gaps through the tree.
TEST(FreeSlots, AnswersAsAScanOfEveryCycleDoes) {
  constexpr std::uint64_t span = 6000;
  FreeSlots slots(2);
  slots.set_shortest_role(1, 3);
  std::vector<std::vector<bool>> taken(2, std::vector<bool>(span + 100, false));
  std::mt19937 random(11);
  const auto scan = [&](std::size_t tile, std::uint64_t cycle, std::uint64_t length) {
    for (std::uint64_t x = cycle;; ++x) {
      std::uint64_t run = 0;
      while (run < length && (x + run >= taken[tile].size() || !taken[tile][x + run])) ++run;
      if (run == length) return x;
    }
  };
  for (std::size_t step = 0; step < 4000; ++step) {
    const std::size_t tile = step % 2;
    const std::uint64_t length = 1 + random() % 12;
    const std::uint64_t cycle = random() % span;
    const std::uint64_t fit = slots.first_fit(tile, cycle, length);
    ASSERT_EQ(fit, scan(tile, cycle, length)) << "step " << step;
    if (fit + length > span) continue;
    slots.occupy(tile, fit, fit + length);
    for (std::uint64_t c = fit; c < fit + length; ++c) taken[tile][c] = true;
    // Tile 1 drops what is left of a gap below 3 cycles: the bitmap too.
    if (tile == 1) {
      for (std::uint64_t c = 0; c < span;) {
        std::uint64_t end = c;
        while (end < span && !taken[1][end]) ++end;
        if (end < span && end - c < 3) {
          for (std::uint64_t x = c; x < end; ++x) taken[1][x] = true;
        }
        c = end + 1;
      }
    }
  }
}

}  // namespace
}  // namespace velquor::compose
