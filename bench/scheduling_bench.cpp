// The program builder laying 2, 8 and 64 rows onto one timeline, and the
// event horizon of a program.

#include "support.hpp"

#include <velquor/scheduling.hpp>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using namespace velquor;

// Row k sends 64 words from cycle 100 k + 1: each row's first event ends
// after the events laid before it.
std::vector<ExchangeRow> timed_rows(std::size_t count) {
  std::vector<ExchangeRow> rows;
  for (std::uint32_t k = 0; k < count; ++k) {
    rows.push_back(
        {ROW_ENTRY_INSTRUCTION, delay(100 * k), *encode_send(63, 1, 0), ROW_RETURN_INSTRUCTION, 0, 0, 0, 0, 0});
  }
  return rows;
}

void program_builder(benchmark::State& state) {
  const std::vector<ExchangeRow> rows = timed_rows(static_cast<std::size_t>(state.range(0)));
  const auto horizon = static_cast<std::uint32_t>(100 * rows.size() + 100);
  velquor::bench::Figures figures(state);
  for (auto _ : state) {
    PlanProgramBuilder builder;
    for (const ExchangeRow& row : rows) {
      auto appended = builder.append_scheduled_row(row);
      benchmark::DoNotOptimize(appended);
    }
    auto program = std::move(builder).finish(horizon);
    benchmark::DoNotOptimize(program);
  }
  figures.report(state.range(0));
}

void event_cycles(benchmark::State& state) {
  std::vector<std::uint32_t> program = *[] {
    PlanProgramBuilder builder;
    for (const ExchangeRow& row : timed_rows(64)) (void)builder.append_scheduled_row(row);
    return std::move(builder).finish(6500);
  }();
  velquor::bench::Figures figures(state);
  for (auto _ : state) {
    auto cycles = plan_event_cycles(program);
    benchmark::DoNotOptimize(cycles);
  }
  figures.report(static_cast<std::int64_t>(program.size()), 1);
}

BENCHMARK(program_builder)->Name("program_builder")->ArgName("rows")->Arg(2)->Arg(8)->Arg(64);
BENCHMARK(event_cycles)->Name("plan_event_cycles/words:130");

}  // namespace
