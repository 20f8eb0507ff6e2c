// Writes exchange descriptions for the whole-road benchmark
// (scripts/bench-cli.sh):
//   velquor-describe all-to-all        every tile sends 4 words to every other
//   velquor-describe random N [SEED]   N transfers of 1 to 3 words between random
//                                      tiles, one or two receivers, some after others
// Sources and destinations are packed per tile, so every description
// composes.

#include "patterns/patterns.hpp"

#include <velquor/exchange.hpp>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <iostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using velquor::Transfer;

// Builds a list of transfers, either the all-to-all pattern over TILES or seeded random traffic,
// and writes it to standard output through write_exchange. The random generator keeps two word
// counts per tile, sent and received, and lays each transfer behind the words already placed
// there. Exit status 2 means bad arguments and 3 a failed write.
constexpr std::uint16_t TILES = 1472;
constexpr std::uint32_t SOURCE_BASE = 0x1000;
constexpr std::uint32_t WINDOW_BASE = 0x50000;

// One generator feeds every draw, so adding, removing or moving a pick changes all later transfers
// for the same seed.
std::vector<Transfer> random_traffic(std::uint64_t count, std::uint32_t seed) {
  std::mt19937_64 random(seed);
  const auto pick = [&](std::uint64_t low, std::uint64_t high) {
    return std::uniform_int_distribution<std::uint64_t>(low, high)(random);
  };
  std::vector<std::uint32_t> sent(TILES, 0);
  std::vector<std::uint32_t> received(TILES, 0);
  std::vector<Transfer> transfers;
  transfers.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    Transfer t;
    t.name.append("t").append(std::to_string(i));
    t.sender = static_cast<std::uint16_t>(pick(0, TILES - 1));
    const auto fan = pick(1, 2);
    // Draws again until the receivers are distinct and none is the sender.
    while (t.receivers.size() < fan) {
      const auto tile = static_cast<std::uint16_t>(pick(0, TILES - 1));
      if (tile != t.sender && std::ranges::find(t.receivers, tile) == t.receivers.end()) t.receivers.push_back(tile);
    }
    t.words = static_cast<std::uint32_t>(pick(1, 3));
    t.source = SOURCE_BASE + 4 * sent[t.sender];
    sent[t.sender] += t.words;
    // The receivers share one destination address, so it starts behind the fullest of them, and
    // all of them then count from its end. With 5 and 9 words received and 2 to send, the offset
    // is 9, the destination 0x50024, and both counts become 11.
    std::uint32_t offset = 0;
    for (const std::uint16_t r : t.receivers) offset = std::max(offset, received[r]);
    for (const std::uint16_t r : t.receivers) received[r] = offset + t.words;
    t.destination = WINDOW_BASE + 4 * offset;
    // About one transfer in sixteen waits for an earlier one, at most 1000 back: transfer 1500
    // picks from 500 to 1499. An index below i cannot form a cycle.
    if (i > 0 && pick(0, 15) == 0) t.after.push_back(pick(i > 1000 ? i - 1000 : 0, i - 1));
    transfers.push_back(std::move(t));
  }
  return transfers;
}

bool number(std::string_view text, std::uint64_t& out) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  // from_chars stops at the first character that is not a digit, so the end check is what rejects
  // "12x".
  return error == std::errc{} && end == text.data() + text.size();
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  std::vector<Transfer> transfers;
  std::uint64_t count = 0;
  std::uint64_t seed = 1;
  if (args.size() == 1 && args[0] == "all-to-all") {
    transfers = velquor::patterns::all_to_all(TILES);
  } else if ((args.size() == 2 || args.size() == 3) && args[0] == "random" && number(args[1], count) &&
             (args.size() == 2 || number(args[2], seed))) {
    transfers = random_traffic(count, static_cast<std::uint32_t>(seed));
  } else {
    std::fputs("usage: velquor-describe all-to-all | random N [SEED]\n", stderr);
    return 2;
  }
  std::ios::sync_with_stdio(false);
  if (!velquor::write_exchange(transfers, std::cout)) return 3;
  std::cout << "\n";
  // Flushing here brings out a late write error while the exit status can still report it.
  return std::cout.flush() ? 0 : 3;
}
