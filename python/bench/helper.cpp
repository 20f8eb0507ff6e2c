// The C++ side of the Python benchmark, on the same inputs:
//   p2p CALLS         nanoseconds per Topology::point_to_point over the pairs
//                     that bench.py plans from Python
//   random [FAN]            the composer benchmark's random-traffic description
//                           (each tile sends to FAN others, 8 by default), as JSON
//   compose-random N [FAN]  milliseconds per compose_exchange of it (best of N)

#include "patterns/patterns.hpp"

#include <velquor/composing.hpp>
#include <velquor/exchange.hpp>
#include <velquor/planning.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The seed and fan of the composer benchmark's random pattern.
constexpr std::uint32_t RANDOM_SEED = 20261217;
constexpr std::uint16_t RANDOM_FAN = 8;

// Pair i of the benchmark: sender i mod 1472 and a receiver 1 to 1471 tiles on.
std::uint16_t sender_of(std::uint64_t i) { return static_cast<std::uint16_t>(i % 1472); }
std::uint16_t receiver_of(std::uint64_t i) {
  return static_cast<std::uint16_t>((sender_of(i) + 1 + (i * 7919) % 1471) % 1472);
}

int point_to_point(std::uint64_t calls) {
  const velquor::Topology topology = velquor::Topology::quarn();
  double best = 1e300;
  for (int round = 0; round < 5; ++round) {
    std::uint64_t checksum = 0;
    const auto start = Clock::now();
    for (std::uint64_t i = 0; i < calls; ++i) {
      const auto plan = topology.point_to_point(sender_of(i), receiver_of(i), 3);
      checksum += plan ? plan->sender[1] : 0;
    }
    const std::chrono::duration<double, std::nano> spent = Clock::now() - start;
    best = std::min(best, spent.count() / static_cast<double>(calls));
    if (checksum == 0) return 1;
  }
  std::printf("%.1f\n", best);
  return 0;
}

int compose_random(int rounds, std::uint16_t fan) {
  const velquor::Topology topology = velquor::Topology::quarn();
  const auto transfers = velquor::patterns::random(1472, fan, RANDOM_SEED);
  double best = 1e300;
  for (int round = 0; round < rounds; ++round) {
    const auto start = Clock::now();
    const auto composed = velquor::compose_exchange(topology, transfers);
    const std::chrono::duration<double, std::milli> spent = Clock::now() - start;
    if (!composed) return 1;
    best = std::min(best, spent.count());
  }
  std::printf("%.1f\n", best);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  const auto fan = [&](std::size_t at) {
    return args.size() > at ? static_cast<std::uint16_t>(std::stoul(std::string(args[at]))) : RANDOM_FAN;
  };
  if (args.size() == 2 && args[0] == "p2p") return point_to_point(std::stoull(std::string(args[1])));
  if ((args.size() == 1 || args.size() == 2) && args[0] == "random") {
    std::puts(velquor::write_exchange(velquor::patterns::random(1472, fan(1), RANDOM_SEED)).c_str());
    return 0;
  }
  if ((args.size() == 2 || args.size() == 3) && args[0] == "compose-random") {
    return compose_random(std::stoi(std::string(args[1])), fan(2));
  }
  std::fputs("usage: velquor-python-bench-helper p2p CALLS | random [FAN] | compose-random ROUNDS [FAN]\n", stderr);
  return 2;
}
