#include <velquor/composing.hpp>

#include "chain.hpp"
#include "constraints.hpp"
#include "crew.hpp"
#include "improve.hpp"
#include "inputs.hpp"
#include "layout.hpp"
#include "placement.hpp"
#include "priority.hpp"
#include "search.hpp"
#include "witness.hpp"

#include "exchange/check.hpp"

#include <algorithm>
#include <limits>
#include <optional>

namespace velquor {

namespace {

// The local search's steps are counted on exchanges of this many pieces;
// on larger ones each step costs more, and fewer are taken.
constexpr std::uint64_t STEP_PIECES = 50;

struct Outcome {
  compose::Schedule schedule;
  std::uint64_t bound = 0;
  bool optimal = false;
  compose::BoundSteps steps;  // the bound before the searches raised it
};

void tell(const ComposeOptions& options, ComposeProgress::Phase phase, std::uint32_t step = 0,
          std::uint32_t steps = 0, std::optional<std::uint64_t> horizon = std::nullopt) {
  if (options.progress) options.progress({.phase = phase, .step = step, .steps = steps, .horizon = horizon});
}

// The greedy strategies, then the local search and the exact search within
// the effort, on the crew's threads. The bound is raised first by what time
// windows alone show, then by the exact search where it proves its answer.
Outcome best_within(const compose::Model& model, std::span<const std::uint32_t> order, const ComposeOptions& options) {
  compose::Crew crew(options.jobs);
  std::uint64_t bound = compose::lower_bound(model, order);
  std::uint32_t strategies = 0;
  const auto report = [&](std::uint32_t tried, std::uint32_t of, std::uint64_t horizon) {
    strategies = of;
    tell(options, ComposeProgress::Phase::Scheduling, tried, of, horizon);
  };
  compose::Schedule schedule = compose::best_schedule(model, order, bound, crew, report);
  const std::uint64_t first = bound;
  bound = compose::window_bound(model, bound, schedule.horizon);
  const compose::BoundSteps raised{.first = first, .window = bound};
  const std::uint64_t effort = options.effort;
  if (effort > 0 && schedule.horizon > bound) {
    const std::uint64_t pieces = std::max<std::uint64_t>(model.pieces.size(), STEP_PIECES);
    const std::uint64_t steps = effort / pieces * STEP_PIECES + effort % pieces * STEP_PIECES / pieces;
    schedule = compose::improve_order(model, schedule, bound, steps, crew);
    compose::SearchOutcome search = compose::search_optimum(model, schedule, bound, effort, crew);
    if (search.better) schedule = std::move(*search.better);
    bound = search.bound;
    tell(options, ComposeProgress::Phase::Scheduling, strategies, strategies, schedule.horizon);
  }
  const bool optimal = schedule.horizon <= bound;
  const std::uint64_t proven = optimal ? schedule.horizon : bound;
  return {.schedule = std::move(schedule), .bound = proven, .optimal = optimal, .steps = raised};
}

// The schedule and every tile's program. The model lives only here: the
// transfers as composed need nothing but the starts, and the model's memory
// is free again before they are written.
struct Laid {
  Outcome outcome;
  std::vector<TileProgram> programs;
  std::vector<ChainLink> chain{};
  BoundWitness witness{};
  std::optional<TileWait> wait{};
};

// Why the horizon and the bound are what they are, from the final schedule.
void explain(const Topology& topology, std::span<const Transfer> transfers, const compose::Model& model,
             std::span<const std::uint32_t> order, Laid& laid) {
  const Outcome& outcome = laid.outcome;
  const std::uint64_t horizon = outcome.schedule.horizon;
  const compose::RoleTimes times(model, outcome.schedule.starts);
  if (!model.pieces.empty()) laid.chain = times.chain(horizon);
  laid.witness = compose::bound_witness(model, order, outcome.steps, std::min(outcome.bound, horizon));
  if (const auto busiest = busiest_tile(topology, transfers)) laid.wait = times.wait(busiest->tile, horizon);
}

std::expected<Laid, ComposeError> schedule_and_lay(const Topology& topology, std::span<const Transfer> transfers,
                                                  const ComposeOptions& options) {
  tell(options, ComposeProgress::Phase::Planning);
  auto order = checks::check_and_order(topology, transfers);
  if (!order) return std::unexpected(std::move(order.error()));
  const compose::Model model = compose::build_model(topology, transfers);

  Outcome outcome = best_within(model, *order, options);
  const compose::Schedule& schedule = outcome.schedule;
  if (schedule.horizon > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(ComposeError{.transfer = 0,
                                        .name = {},
                                        .field = {},
                                        .other = std::nullopt,
                                        .cause = std::nullopt,
                                        .message = "the exchange does not end within 2^32 cycles"});
  }
  tell(options, ComposeProgress::Phase::Laying, 0, 0, schedule.horizon);
  auto programs = compose::lay_programs(topology, model, schedule.starts, schedule.horizon);
  if (!programs) return std::unexpected(std::move(programs.error()));
  Laid laid{.outcome = std::move(outcome), .programs = std::move(*programs)};
  explain(topology, transfers, model, *order, laid);
  return laid;
}

}  // namespace

std::expected<ComposedExchange, ComposeError> compose_exchange(const Topology& topology,
                                                               std::span<const Transfer> transfers) {
  return compose_exchange(topology, transfers, ComposeOptions{});
}

std::expected<ComposedExchange, ComposeError> compose_exchange(const Topology& topology,
                                                               std::span<const Transfer> transfers,
                                                               const ComposeOptions& options) {
  auto laid = schedule_and_lay(topology, transfers, options);
  if (!laid) return std::unexpected(std::move(laid.error()));
  const Outcome& outcome = laid->outcome;
  return ComposedExchange{.horizon = static_cast<std::uint32_t>(outcome.schedule.horizon),
                          .lower_bound = static_cast<std::uint32_t>(std::min(outcome.bound, outcome.schedule.horizon)),
                          .optimal = outcome.optimal,
                          .transfers = compose::composed_transfers(topology, transfers, outcome.schedule.starts),
                          .programs = std::move(laid->programs),
                          .critical_chain = std::move(laid->chain),
                          .bound_witness = std::move(laid->witness),
                          .busiest_wait = std::move(laid->wait)};
}

}  // namespace velquor
