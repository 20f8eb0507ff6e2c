// The exchange verifier on the rows of the multicast to all 1471 other
// tiles, and on a large composed-style exchange: rounds of multicasts laid
// one after another on every tile's timeline with the builder. Items are
// words verified.

#include "support.hpp"

#include <velquor/planning.hpp>
#include <velquor/scheduling.hpp>
#include <velquor/verifying.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using namespace velquor;

std::int64_t word_count(const std::vector<TileProgram>& programs) {
  std::int64_t words = 0;
  for (const TileProgram& program : programs) words += static_cast<std::int64_t>(program.words.size());
  return words;
}

void verify_multicast_rows(benchmark::State& state) {
  const Topology topology = Topology::quarn();
  std::vector<std::uint16_t> receivers;
  for (std::uint16_t tile = 1; tile < 1472; ++tile) receivers.push_back(tile);
  const MulticastPlan plan = topology.multicast(0, receivers, 3, 0).value();
  std::vector<TileProgram> programs{{0, std::nullopt, {plan.sender.begin(), plan.sender.end()}}};
  for (std::size_t i = 0; i < receivers.size(); ++i) {
    programs.push_back({receivers[i], std::nullopt, {plan.receivers[i].begin(), plan.receivers[i].end()}});
  }
  if (!verify_exchange(topology, programs, ProgramForm::Rows).clean()) state.SkipWithError("not clean");
  velquor::bench::Figures figures(state);
  for (auto _ : state) {
    ExchangeReport report = verify_exchange(topology, programs, ProgramForm::Rows);
    benchmark::DoNotOptimize(report);
  }
  figures.report(word_count(programs), 1);
}

// `rounds` multicasts of 64 words, each from one tile to 16 others, each
// round starting after the one before has ended; every tile's rows laid by
// the builder and finished on one horizon.
std::vector<TileProgram> composed(const Topology& topology, std::uint32_t rounds) {
  std::vector<std::vector<ExchangeRow>> rows(topology.tile_count());
  std::uint32_t start = 0;
  for (std::uint32_t round = 0; round < rounds; ++round) {
    const auto sender = static_cast<std::uint16_t>((round * 37) % 1472);
    std::vector<std::uint16_t> receivers;
    for (std::uint32_t j = 1; receivers.size() < 16; ++j) {
      receivers.push_back(static_cast<std::uint16_t>((sender + j * 91) % 1472));
    }
    MulticastPlan plan = topology.multicast(sender, receivers, 64, 0).value();
    std::uint32_t longest = 0;
    const auto place = [&](std::uint16_t tile, ExchangeRow row, std::uint32_t destination) {
      if (destination != 0) (void)patch_receiver_address(row, destination);
      (void)offset_plan(row, start);
      longest = std::max(longest, plan_event_cycles(row).value());
      rows[tile].push_back(row);
    };
    (void)patch_sender_address(plan.sender, 0x1000);
    place(sender, plan.sender, 0);
    for (std::size_t i = 0; i < receivers.size(); ++i) {
      // Each round writes its own 64 words of the window.
      place(receivers[i], plan.receivers[i], 0x50000 + 0x100 * (round % 32));
    }
    start = longest + 1;
  }
  std::vector<TileProgram> programs;
  for (std::size_t tile = 0; tile < rows.size(); ++tile) {
    PlanProgramBuilder builder;
    for (const ExchangeRow& row : rows[tile]) (void)builder.append_scheduled_row(row);
    programs.push_back({static_cast<std::uint16_t>(tile), std::nullopt, std::move(builder).finish(start).value()});
  }
  return programs;
}

void verify_composed(benchmark::State& state) {
  const Topology topology = Topology::quarn();
  const std::vector<TileProgram> programs = composed(topology, static_cast<std::uint32_t>(state.range(0)));
  if (!verify_exchange(topology, programs).clean()) state.SkipWithError("not clean");
  velquor::bench::Figures figures(state);
  for (auto _ : state) {
    ExchangeReport report = verify_exchange(topology, programs);
    benchmark::DoNotOptimize(report);
  }
  figures.report(word_count(programs), 1);
}

BENCHMARK(verify_multicast_rows)->Name("verify/multicast_rows/receivers:1471")->Unit(benchmark::kMicrosecond);
BENCHMARK(verify_composed)
    ->Name("verify/composed")
    ->ArgName("rounds")
    ->Arg(32)
    ->Arg(256)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
