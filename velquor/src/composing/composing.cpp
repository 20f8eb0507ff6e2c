#include <velquor/composing.hpp>

#include "constraints.hpp"
#include "improve.hpp"
#include "inputs.hpp"
#include "layout.hpp"
#include "placement.hpp"
#include "priority.hpp"
#include "search.hpp"

#include <algorithm>
#include <limits>

namespace velquor {

namespace {

// The local search's steps are counted on exchanges of this many pieces;
// on larger ones each step costs more, and fewer are taken.
constexpr std::uint64_t STEP_PIECES = 50;

struct Outcome {
  compose::Schedule schedule;
  std::uint64_t bound = 0;
  bool optimal = false;
};

// The greedy strategies, then the local search and the exact search within
// the effort. The bound is raised first by what time windows alone show,
// then by the exact search where it proves its answer.
Outcome best_within(const compose::Model& model, std::span<const std::uint32_t> order, std::uint64_t effort) {
  std::uint64_t bound = compose::lower_bound(model, order);
  compose::Schedule schedule = compose::best_schedule(model, order, bound);
  bound = compose::window_bound(model, bound, schedule.horizon);
  if (effort > 0 && schedule.horizon > bound) {
    const std::uint64_t pieces = std::max<std::uint64_t>(model.pieces.size(), STEP_PIECES);
    const std::uint64_t steps = effort / pieces * STEP_PIECES + effort % pieces * STEP_PIECES / pieces;
    schedule = compose::improve_order(model, schedule, bound, steps);
    compose::SearchOutcome search = compose::search_optimum(model, schedule, bound, effort);
    if (search.better) schedule = std::move(*search.better);
    bound = search.bound;
  }
  const bool optimal = schedule.horizon <= bound;
  const std::uint64_t proven = optimal ? schedule.horizon : bound;
  return {.schedule = std::move(schedule), .bound = proven, .optimal = optimal};
}

}  // namespace

std::expected<ComposedExchange, ComposeError> compose_exchange(const Topology& topology,
                                                               std::span<const Transfer> transfers) {
  return compose_exchange(topology, transfers, ComposeOptions{});
}

std::expected<ComposedExchange, ComposeError> compose_exchange(const Topology& topology,
                                                               std::span<const Transfer> transfers,
                                                               const ComposeOptions& options) {
  auto model = compose::build_model(topology, transfers);
  if (!model) return std::unexpected(std::move(model.error()));
  auto order = compose::after_order(transfers);
  if (!order) return std::unexpected(std::move(order.error()));
  if (auto conflict = compose::find_memory_conflict(*model)) return std::unexpected(std::move(*conflict));

  const Outcome outcome = best_within(*model, *order, options.effort);
  const compose::Schedule& schedule = outcome.schedule;
  if (schedule.horizon > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(ComposeError{.transfer = 0,
                                        .name = {},
                                        .field = {},
                                        .other = std::nullopt,
                                        .cause = std::nullopt,
                                        .message = "the exchange does not end within 2^32 cycles"});
  }
  auto programs = compose::lay_programs(topology, *model, schedule.starts, schedule.horizon);
  if (!programs) return std::unexpected(std::move(programs.error()));
  return ComposedExchange{.horizon = static_cast<std::uint32_t>(schedule.horizon),
                          .lower_bound = static_cast<std::uint32_t>(std::min(outcome.bound, schedule.horizon)),
                          .optimal = outcome.optimal,
                          .transfers = compose::composed_transfers(*model, schedule.starts),
                          .programs = std::move(*programs)};
}

}  // namespace velquor
