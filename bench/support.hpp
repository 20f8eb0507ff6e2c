#pragma once

// Shared by the benchmarks: the allocation counter of the binary's global
// operator new, and the figures every benchmark reports.

#include <benchmark/benchmark.h>

#include <cstdint>

namespace velquor::bench {

/// Allocations made through the global operator new since the program started.
[[nodiscard]] std::uint64_t allocation_count() noexcept;

/// Zero callgrind's counts, and dump them (when run under callgrind).
void start_counting_instructions() noexcept;
void stop_counting_instructions() noexcept;

/// Counts the allocations of a benchmark's timed loop, and marks the loop
/// for callgrind. Construct it right before the loop and call `report` right
/// after it.
class Figures {
 public:
  explicit Figures(benchmark::State& state) noexcept : state_(state), start_(allocation_count()) {
    start_counting_instructions();
  }

  /// Reports `items_per_iteration` items per iteration (items per second) and
  /// the allocations per operation ("allocs/op"), an iteration making
  /// `operations_per_iteration` calls (by default one per item).
  void report(std::int64_t items_per_iteration, std::int64_t operations_per_iteration = 0) {
    stop_counting_instructions();
    const std::uint64_t allocations = allocation_count() - start_;
    if (operations_per_iteration == 0) operations_per_iteration = items_per_iteration;
    const std::int64_t operations = state_.iterations() * operations_per_iteration;
    state_.SetItemsProcessed(state_.iterations() * items_per_iteration);
    state_.counters["allocs/op"] =
        benchmark::Counter(operations == 0 ? 0.0 : static_cast<double>(allocations) / static_cast<double>(operations));
  }

 private:
  benchmark::State& state_;
  std::uint64_t start_;
};

}  // namespace velquor::bench
