// Point-to-point and multicast plans on the standard board, each beside its
// floor: the cost of writing the same rows, to the same memory, without
// computing them. The patch and offset operations work on the rows of real
// plans.

#include "support.hpp"

#include <velquor/planning.hpp>

#include <spdlog/spdlog.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <vector>

namespace {

using namespace velquor;

// A transfer of 1 KiB: a send, a send-off, and the long receiver shape.
constexpr std::uint32_t COUNT = 256;
constexpr std::uint16_t TILES = QUARN_TILE_COUNT;
constexpr std::int64_t ALL_PAIRS = std::int64_t{TILES} * (TILES - 1);

// The constant words of the rows of a 256-word transfer; the floors fold the
// tiles into them so that each row differs, as real rows do.
constexpr std::uint32_t SEND_FIRST = *encode_send(63, 0, 0);
constexpr std::uint32_t SEND_REST = send_off(COUNT - 65, 0, 0);
constexpr std::uint32_t MUX_WAIT = delay_xpic(112, 0, 0);
constexpr std::uint32_t XPIC_REST = delay_xpic(COUNT - 53, 0, 0x640);
constexpr std::uint32_t PIC_WINDOW = delay_pic(51, 0, RECEIVE_WINDOW_BASE / 4);
constexpr std::uint32_t TAIL = delay(56);

const Topology& quarn() {
  static const Topology topology = Topology::quarn();
  return topology;
}

void point_to_point_sweep(benchmark::State& state) {
  const Topology& topology = quarn();
  velquor::bench::Figures figures(state);
  for (auto _ : state) {
    for (std::uint16_t sender = 0; sender < TILES; ++sender) {
      for (std::uint16_t receiver = 0; receiver < TILES; ++receiver) {
        if (sender == receiver) continue;
        auto plan = topology.point_to_point(sender, receiver, COUNT);
        benchmark::DoNotOptimize(plan);
      }
    }
  }
  figures.report(ALL_PAIRS);
}

// The same result object, both full rows stored for every pair.
void point_to_point_floor(benchmark::State& state) {
  velquor::bench::Figures figures(state);
  for (auto _ : state) {
    for (std::uint16_t sender = 0; sender < TILES; ++sender) {
      for (std::uint16_t receiver = 0; receiver < TILES; ++receiver) {
        if (sender == receiver) continue;
        std::expected<Plan, ExchangeError> plan{std::in_place};
        const std::uint32_t lane = receiver & 3u;
        plan->sender = {ROW_ENTRY_INSTRUCTION,
                        delay(sender),
                        SEND_FIRST | lane,
                        SEND_REST | lane,
                        ROW_RETURN_INSTRUCTION,
                        0,
                        0,
                        0,
                        0};
        plan->receiver = {1,
                          ROW_ENTRY_INSTRUCTION,
                          MUX_WAIT,
                          PIC_WINDOW | (std::uint32_t{receiver} << 19),
                          XPIC_REST,
                          TAIL,
                          ROW_RETURN_INSTRUCTION,
                          0,
                          0};
        benchmark::DoNotOptimize(plan);
      }
    }
  }
  figures.report(ALL_PAIRS);
}

// One sender to every other tile, at the default level (debug disabled) or
// with debug events enabled on a logger without sinks: the events are
// formatted and dropped.
template <bool DEBUG>
void point_to_point_one_sender(benchmark::State& state) {
  const Topology& topology = quarn();
  if (!topology.point_to_point(0, 1, 1)) state.SkipWithError("plan failed");
  const std::shared_ptr<spdlog::logger> log = spdlog::get("velquor");
  const spdlog::level::level_enum level = log->level();
  if (DEBUG) log->set_level(spdlog::level::debug);
  velquor::bench::Figures figures(state);
  for (auto _ : state) {
    for (std::uint16_t receiver = 1; receiver < TILES; ++receiver) {
      auto plan = topology.point_to_point(0, receiver, COUNT);
      benchmark::DoNotOptimize(plan);
    }
  }
  figures.report(TILES - 1);
  log->set_level(level);
}

std::vector<std::uint16_t> receivers(std::size_t count) {
  // Spread over the board: 1 to 1471 every (1471 / count) tiles.
  std::vector<std::uint16_t> list;
  const std::size_t step = (TILES - 1) / count;
  for (std::size_t i = 0; i < count; ++i) list.push_back(static_cast<std::uint16_t>(1 + i * step));
  return list;
}

void multicast(benchmark::State& state) {
  const Topology& topology = quarn();
  const std::vector<std::uint16_t> list = receivers(static_cast<std::size_t>(state.range(0)));
  velquor::bench::Figures figures(state);
  for (auto _ : state) {
    auto plan = topology.multicast(0, list, COUNT, 0);
    benchmark::DoNotOptimize(plan);
  }
  figures.report(state.range(0), 1);
}

// Into rows held across plans, as the composer plans its pieces: no
// allocation per plan.
void multicast_into(benchmark::State& state) {
  const Topology& topology = quarn();
  const std::vector<std::uint16_t> list = receivers(static_cast<std::size_t>(state.range(0)));
  std::vector<ExchangeRow> rows(list.size());
  velquor::bench::Figures figures(state);
  for (auto _ : state) {
    auto sender = topology.multicast_into(0, list, COUNT, 0, rows);
    benchmark::DoNotOptimize(sender);
    benchmark::DoNotOptimize(rows.data());
  }
  figures.report(state.range(0), 1);
}

// The same result object: the sender row, then every receiver row in a
// vector sized up front, each written whole.
void multicast_floor(benchmark::State& state) {
  const std::vector<std::uint16_t> list = receivers(static_cast<std::size_t>(state.range(0)));
  velquor::bench::Figures figures(state);
  for (auto _ : state) {
    std::expected<MulticastPlan, ExchangeError> plan{std::in_place};
    plan->sender = {ROW_ENTRY_INSTRUCTION,
                    delay(static_cast<std::uint32_t>(list.size())),
                    SEND_FIRST | 3,
                    SEND_REST | 3,
                    ROW_RETURN_INSTRUCTION,
                    0,
                    0,
                    0,
                    0};
    plan->receivers = std::vector<ExchangeRow>(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
      plan->receivers[i] = {ROW_ENTRY_INSTRUCTION,
                            MUX_WAIT | list[i],
                            PIC_WINDOW | (std::uint32_t{list[i]} << 19),
                            XPIC_REST,
                            TAIL,
                            ROW_RETURN_INSTRUCTION,
                            0,
                            0,
                            0};
    }
    benchmark::DoNotOptimize(plan);
  }
  figures.report(state.range(0), 1);
}

// The rows of the plans from logical tile 0 to every other tile.
struct PlanRows {
  std::vector<ExchangeRow> senders;
  std::vector<ExchangeRow> receivers;    // with the patch index header
  std::vector<ExchangeRow> executables;  // finalized receivers
};

const PlanRows& plan_rows() {
  static const PlanRows rows = [] {
    PlanRows made;
    for (std::uint16_t receiver = 1; receiver < TILES; ++receiver) {
      const Plan plan = *quarn().point_to_point(0, receiver, COUNT);
      made.senders.push_back(plan.sender);
      made.receivers.push_back(plan.receiver);
      made.executables.push_back(*finalize_point_receiver(plan.receiver, 0));
    }
    return made;
  }();
  return rows;
}

constexpr std::int64_t ROWS = TILES - 1;

// Patched in place; patching a patched row again writes the same field.
void patch_sender(benchmark::State& state) {
  std::vector<ExchangeRow> rows = plan_rows().senders;
  velquor::bench::Figures figures(state);
  for (auto _ : state) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      auto done = patch_sender_address(rows[i], static_cast<std::uint32_t>(i * 64));
      benchmark::DoNotOptimize(done);
    }
    benchmark::DoNotOptimize(rows.data());
  }
  figures.report(ROWS);
}

void patch_receiver(benchmark::State& state) {
  std::vector<ExchangeRow> rows = plan_rows().executables;
  velquor::bench::Figures figures(state);
  for (auto _ : state) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      auto done = patch_receiver_address(rows[i], RECEIVE_WINDOW_BASE + static_cast<std::uint32_t>(i * 4));
      benchmark::DoNotOptimize(done);
    }
    benchmark::DoNotOptimize(rows.data());
  }
  figures.report(ROWS);
}

void finalize_receiver(benchmark::State& state) {
  const std::vector<ExchangeRow>& rows = plan_rows().receivers;
  velquor::bench::Figures figures(state);
  for (auto _ : state) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      auto row = finalize_point_receiver(rows[i], static_cast<std::uint16_t>(i));
      benchmark::DoNotOptimize(row);
    }
  }
  figures.report(ROWS);
}

// Each row is copied, then offset: the copy is part of the figure.
void offset(benchmark::State& state) {
  const std::vector<ExchangeRow>& rows = plan_rows().senders;
  velquor::bench::Figures figures(state);
  for (auto _ : state) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      ExchangeRow row = rows[i];
      auto done = offset_plan(row, static_cast<std::uint32_t>(i + 1));
      benchmark::DoNotOptimize(done);
      benchmark::DoNotOptimize(row);
    }
  }
  figures.report(ROWS);
}

BENCHMARK(point_to_point_sweep)->Name("point_to_point/all_pairs")->Unit(benchmark::kMillisecond);
BENCHMARK(point_to_point_floor)->Name("floor/point_to_point_rows/all_pairs")->Unit(benchmark::kMillisecond);
BENCHMARK(point_to_point_one_sender<false>)
    ->Name("point_to_point/one_sender/debug_disabled")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(point_to_point_one_sender<true>)
    ->Name("point_to_point/one_sender/debug_enabled")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(multicast)
    ->Name("multicast")
    ->ArgName("receivers")
    ->Arg(1)
    ->Arg(16)
    ->Arg(1471)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(multicast_into)
    ->Name("multicast_into")
    ->ArgName("receivers")
    ->Arg(1)
    ->Arg(16)
    ->Arg(1471)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(multicast_floor)
    ->Name("floor/multicast_rows")
    ->ArgName("receivers")
    ->Arg(1)
    ->Arg(16)
    ->Arg(1471)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(patch_sender)->Name("patch_sender_address")->Unit(benchmark::kMicrosecond);
BENCHMARK(patch_receiver)->Name("patch_receiver_address")->Unit(benchmark::kMicrosecond);
BENCHMARK(finalize_receiver)->Name("finalize_point_receiver")->Unit(benchmark::kMicrosecond);
BENCHMARK(offset)->Name("offset_plan")->Unit(benchmark::kMicrosecond);

}  // namespace
