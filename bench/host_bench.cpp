// Host transfer chunking beside its floor, and the host program assemblers
// and wrappers.

#include "support.hpp"

#include <velquor/host_packets.hpp>
#include <velquor/host_programs.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <vector>

namespace {

using namespace velquor;

// Host-to-tile transfers fill the exchange window from its start; a
// page-aligned host offset gives whole 1024-byte packets.
constexpr std::uint16_t TILE = 0x3F;
constexpr std::uint32_t WINDOW = 0x50000;
constexpr std::uint32_t TILE_BUFFER = 0x60000;
// Also the divisor that gives the floor benchmark its number of chunks.
constexpr std::uint32_t LONG_PACKET_BYTES = 1024;

void host_to_tile(benchmark::State& state) {
  const auto bytes = static_cast<std::uint32_t>(state.range(0));
  // A first plan outside the loop checks the arguments and tells how many chunks each iteration
  // will produce, which is the item count reported below.
  const auto first = plan_host_to_tile(TILE, WINDOW, 0, bytes);
  if (!first) {
    state.SkipWithError("plan failed");
    // SkipWithError only marks the run as failed; the function must still return before the loop
    // and before first is dereferenced.
    return;
  }
  velquor::bench::Figures figures(state);
  for (auto _ : state) {
    // The plan lives for one iteration, so allocating and freeing its chunks is part of the time.
    auto plan = plan_host_to_tile(TILE, WINDOW, 0, bytes);
    benchmark::DoNotOptimize(plan);
  }
  figures.report(static_cast<std::int64_t>(first->size()), 1);
}

// The same result object: every chunk record written whole into a vector
// sized up front, the headers varied per chunk as real ones are.
void host_to_tile_floor(benchmark::State& state) {
  const auto bytes = static_cast<std::uint32_t>(state.range(0));
  // Counts whole packets only: 4096 bytes give 4 chunks and 16384 give 16. A size that is not a
  // multiple of 1024 would lose its remainder, and the floor would then do less work than the
  // planner.
  const std::size_t chunks = bytes / LONG_PACKET_BYTES;
  // Takes a header from a real one-packet plan, before timing starts. This relies on that plan
  // succeeding and holding at least one chunk.
  const HostPacketHeader header = plan_host_to_tile(TILE, WINDOW, 0, LONG_PACKET_BYTES)->front().header;
  velquor::bench::Figures figures(state);
  for (auto _ : state) {
    // Constructs the vector inside the expected at its final size, so there is one allocation, no
    // growth and no move of the vector.
    std::expected<std::vector<HostTransferChunk>, ExchangeError> plan{std::in_place, chunks};
    for (std::size_t i = 0; i < chunks; ++i) {
      // The offset serves as both address step and header variation. Chunk 3 has offset 3072, so
      // 3072 >> 5 = 96 is ORed into word0 and 3072 into word1.
      const auto offset = static_cast<std::uint32_t>(i) * LONG_PACKET_BYTES;
      (*plan)[i] = {WINDOW + offset, offset, LONG_PACKET_BYTES, {header.word0 | offset >> 5, header.word1 | offset}};
    }
    benchmark::DoNotOptimize(plan);
  }
  figures.report(static_cast<std::int64_t>(chunks), 1);
}

void tile_to_host(benchmark::State& state) {
  const auto bytes = static_cast<std::uint32_t>(state.range(0));
  const auto first = plan_tile_to_host(TILE, TILE_BUFFER, 0, bytes);
  if (!first) {
    state.SkipWithError("plan failed");
    return;
  }
  velquor::bench::Figures figures(state);
  for (auto _ : state) {
    auto plan = plan_tile_to_host(TILE, TILE_BUFFER, 0, bytes);
    benchmark::DoNotOptimize(plan);
  }
  figures.report(static_cast<std::int64_t>(first->size()), 1);
}

// Runs `assemble` (returning an expected program) once per iteration.
template <typename Assemble>
void assembler(benchmark::State& state, Assemble assemble) {
  // A trial call first, so that arguments which do not assemble show up as an error instead of as
  // the time of the failure path. It also does any one-time setup inside the callable before the
  // loop starts.
  if (!assemble()) {
    state.SkipWithError("assembly failed");
    return;
  }
  velquor::bench::Figures figures(state);
  for (auto _ : state) {
    auto program = assemble();
    benchmark::DoNotOptimize(program);
  }
  // One item is one whole program, whatever its length, so figures for different byte counts are
  // not per byte.
  figures.report(1);
}

void xreq_program(benchmark::State& state) {
  assembler(state, [] { return assemble_host_xreq_program(0x104, 0x50120); });
}
void command_read_program(benchmark::State& state) {
  assembler(state, [] { return assemble_host_command_read_program(0x50160, 0x50180, 0x1000); });
}
void host_to_tile_program(benchmark::State& state) {
  const auto bytes = static_cast<std::uint32_t>(state.range(0));
  assembler(state, [bytes] { return assemble_host_to_tile_target_program(TILE, WINDOW, 0, bytes, 0x54000); });
}
void tile_to_host_program(benchmark::State& state) {
  const auto bytes = static_cast<std::uint32_t>(state.range(0));
  assembler(state,
            [bytes] { return assemble_tile_to_host_target_program(TILE, TILE_BUFFER, 0, bytes, 0x50160, 0x501A0); });
}

// Built on first use, which for wrap_target is the trial call in assembler, so the timed loop pays
// only for reading the finished words. It relies on these fixed arguments assembling.
const std::vector<std::uint32_t>& target_operation() {
  static const std::vector<std::uint32_t> words =
      assemble_tile_to_host_target_program(0x104, 0x50120, 0x40, 0x40, 0x50160, 0x50180)->instructions;
  return words;
}

void wrap_xreq(benchmark::State& state) {
  // The operation and the tile are prepared here so that only the wrapping is timed. Capturing
  // them by reference works because assembler finishes before they go out of scope.
  const std::vector<std::uint32_t> operation = assemble_host_xreq_program(0x104, 0x50120)->instructions;
  const std::uint16_t xreq_tile = host_hierarchy(0x104)->xreq_physical_tile;
  assembler(state, [&] { return wrap_host_xreq_operation(xreq_tile, operation); });
}
void wrap_target(benchmark::State& state) {
  assembler(state, [] { return wrap_host_target_operation(0x104, target_operation()); });
}
void wrap_combined(benchmark::State& state) {
  // Assembled ahead of the loop as well, which leaves only the wrapper in the measurement.
  const std::vector<std::uint32_t> operation =
      assemble_host_to_tile_target_program(0, 0x50120, 0x40, 0x40, 0x50168)->instructions;
  assembler(state, [&] { return wrap_combined_host_operation(0, operation, 0x50160); });
}

// The name, argument name and value join into "plan_host_to_tile/bytes:16384", the exact text that
// the ratio table in bench/main.cpp looks up. Changing any part, here or for the floor below,
// makes that ratio disappear from the summary without an error.
BENCHMARK(host_to_tile)->Name("plan_host_to_tile")->ArgName("bytes")->Arg(4096)->Arg(16384);
BENCHMARK(host_to_tile_floor)->Name("floor/host_to_tile_chunks")->ArgName("bytes")->Arg(4096)->Arg(16384);
BENCHMARK(tile_to_host)->Name("plan_tile_to_host")->ArgName("bytes")->Arg(4096)->Arg(16384);
BENCHMARK(xreq_program)->Name("assemble_host_xreq_program");
BENCHMARK(command_read_program)->Name("assemble_host_command_read_program");
BENCHMARK(host_to_tile_program)->Name("assemble_host_to_tile_target_program")->ArgName("bytes")->Arg(4096)->Arg(16384);
BENCHMARK(tile_to_host_program)->Name("assemble_tile_to_host_target_program")->ArgName("bytes")->Arg(4096)->Arg(16384);
BENCHMARK(wrap_xreq)->Name("wrap_host_xreq_operation");
BENCHMARK(wrap_target)->Name("wrap_host_target_operation");
BENCHMARK(wrap_combined)->Name("wrap_combined_host_operation");

}  // namespace
