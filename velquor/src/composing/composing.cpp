#include <velquor/composing.hpp>

#include "chain.hpp"
#include "constraints.hpp"
#include "crew.hpp"
#include "improve.hpp"
#include "inputs.hpp"
#include "layout.hpp"
#include "neighbourhood.hpp"
#include "placement.hpp"
#include "priority.hpp"
#include "repair.hpp"
#include "search.hpp"
#include "witness.hpp"

#include "exchange/check.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>

namespace velquor {

namespace {

// A step of the local search costs a unit on exchanges of up to this many
// roles; on larger ones it costs more, and fewer are taken.
constexpr std::uint64_t STEP_ROLES = 100;
// The work each search gets in the first round; it doubles every round.
// Each unit of effort buys two units of work: at the default effort, a
// small exchange gets the exact search and the local search whole.
constexpr std::uint64_t FIRST_ROUND = 50'000;
constexpr std::uint64_t WORK_PER_EFFORT = 2;
constexpr std::uint64_t MOST_SHARE = std::uint64_t{1} << 62;
// The part of a round's share that the neighbourhoods' bound takes.
constexpr std::uint64_t NEAR_PART = 4;
// The repair's two kinds of step share two shares in slices of this part.
constexpr std::uint64_t SLICES = 4;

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

// The searches after the greedy strategies. The effort is spent in rounds
// whose sizes do not depend on it: in each, the local search over the
// order gets half a share, the exact search and the repair around the end
// (where the exact search does not run) a share each, and the share
// doubles from round to round; a search that cannot run on this exchange
// passes its share on. The effort stops the sequence wherever it
// falls, so a larger effort does all that a smaller one does, and the
// result is the best schedule found: more effort never ends later.
class Searches {
 public:
  Searches(const compose::Model& model, std::span<const std::uint32_t> order, compose::Schedule start,
           std::uint64_t bound)
      : model_(model),
        order_(order),
        best_(std::move(start)),
        bound_(bound),
        improves_(compose::improves_order(model)),
        searches_(compose::searches_exactly(model)),
        // Where the exact search runs, its searches around the best
        // schedule do what the repair would.
        repairs_(compose::repairs(model) && !searches_),
        regions_(compose::repairs(model)) {}

  void run(std::uint64_t effort, const ComposeOptions& options) {
    left_ = effort > MOST_SHARE / WORK_PER_EFFORT ? MOST_SHARE : effort * WORK_PER_EFFORT;
    const std::uint64_t budget = left_;
    const auto told = [&] {
      if (options.progress) {
        options.progress({.phase = ComposeProgress::Phase::Searching, .horizon = best_.horizon,
                          .spent = budget - left_, .budget = budget, .bound = bound_});
      }
    };
    const bool any = improves_ || searches_ || repairs_ || regions_;
    for (std::uint64_t share = FIRST_ROUND; any && left_ > 0 && !settled(); share = std::min(2 * share, MOST_SHARE)) {
      improve(share / 2);
      told();
      search(share);
      told();
      repairs(share, told);
      near(share / NEAR_PART);
      told();
    }
  }

  [[nodiscard]] bool settled() const noexcept { return best_.horizon <= bound_; }
  [[nodiscard]] const compose::Schedule& best() const noexcept { return best_; }
  [[nodiscard]] compose::Schedule take() && { return std::move(best_); }
  [[nodiscard]] std::uint64_t bound() const noexcept { return bound_; }
  [[nodiscard]] const compose::NeighbourhoodBound& neighbourhood() const noexcept { return near_; }

 private:
  std::uint64_t spend(std::uint64_t share) {
    const std::uint64_t given = std::min(share, left_);
    left_ -= given;
    return given;
  }

  void keep(compose::Schedule schedule) {
    if (schedule.horizon < best_.horizon) best_ = std::move(schedule);
  }

  // The exact engine on the busiest tiles' neighbourhoods, where it does
  // not search the whole exchange: a bound above the busiest tile's load.
  // Each round asks again with a larger share, until a round's share
  // was not all spent: then nothing more is to be proven there.
  void near(std::uint64_t share) {
    if (settled() || searches_ || near_done_) return;
    const std::uint64_t given = spend(share);
    std::uint64_t left = given;
    compose::NeighbourhoodBound found =
        compose::neighbourhood_bound(model_, compose::piece_windows(model_, order_), bound_, best_.horizon, left);
    near_done_ = left > 0;
    left_ += left;
    if (found.bound <= bound_) return;
    bound_ = found.bound;
    near_ = std::move(found);
  }

  // A step lays every role of the exchange again: it costs the roles over
  // 100.
  void improve(std::uint64_t share) {
    if (settled() || !improves_) return;
    std::uint64_t roles = 0;
    for (const compose::Piece& piece : model_.pieces) roles += 1 + piece.receiver_count;
    roles = std::max(roles, STEP_ROLES);
    const std::uint64_t given = spend(share);
    const std::uint64_t steps = given / roles * STEP_ROLES + given % roles * STEP_ROLES / roles;
    keep(compose::improve_order(model_, best_, bound_, steps));
  }

  void search(std::uint64_t share) {
    if (settled() || !searches_) return;
    compose::SearchOutcome found = compose::search_optimum(model_, best_, bound_, share, spend(share));
    if (found.better) keep(std::move(*found.better));
    bound_ = std::max(bound_, found.bound);
  }

  // The repair's greedy steps and its exact steps (the search by regions)
  // get a share each. Where both run, the two shares go in slices, the
  // first to the exact steps, the second to the greedy ones, and each later
  // slice to the kind whose last slice took more cycles off the horizon
  // (the exact steps among equals): a grid's halo gains most from laying
  // its busy tiles again exactly, an all-to-all in groups from the greedy
  // steps. What a slice gains does not depend on the effort, so more
  // effort still does all that less does.
  template <class Told>
  void repairs(std::uint64_t share, const Told& told) {
    if (!repairs_ || !regions_) {
      repair(share, false);
      repair(share, true);
      told();
      return;
    }
    for (std::uint64_t slice = 0; slice < 2 * SLICES; ++slice) {
      const bool exact = slice == 0 || (slice > 1 && gain_[1] >= gain_[0]);
      const std::uint64_t before = best_.horizon;
      repair(share / SLICES, exact);
      gain_[exact ? 1 : 0] = before - best_.horizon;
      told();
    }
  }

  // The repair goes on with its own walk from round to round, but starts
  // again from a shorter schedule that the other searches found; its
  // greedy steps and its exact steps (the search by regions) share it.
  void repair(std::uint64_t share, bool exact) {
    // With the effort spent, nothing is to be done: not even a repair to
    // set up again from a shorter schedule.
    if (settled() || left_ == 0 || !(exact ? regions_ : repairs_)) return;
    if (!repair_ || repair_->best().horizon > best_.horizon) repair_.emplace(model_, best_);
    const std::uint64_t given = spend(share);
    const std::uint64_t spent = exact ? repair_->run_exact(given, bound_) : repair_->run(given, bound_);
    left_ += given - std::min(given, spent);
    keep(repair_->best());
  }

  const compose::Model& model_;
  std::span<const std::uint32_t> order_;
  compose::Schedule best_;
  compose::NeighbourhoodBound near_;
  bool near_done_ = false;
  std::uint64_t bound_;
  std::uint64_t left_ = 0;
  bool improves_;
  bool searches_;
  bool repairs_;
  bool regions_;
  std::optional<compose::Repair> repair_;
  std::array<std::uint64_t, 2> gain_{};  // cycles the last slice of greedy [0] and exact [1] steps took off
};

// The greedy strategies on the crew's threads, then the searches within
// the effort. The bound is raised first by what time windows alone show,
// then by the exact search where it proves its answer.
Outcome best_within(const compose::Model& model, std::span<const std::uint32_t> order, const ComposeOptions& options) {
  std::uint64_t bound = compose::lower_bound(model, order);
  const auto report = [&](std::uint32_t tried, std::uint32_t of, std::uint64_t horizon) {
    tell(options, ComposeProgress::Phase::Scheduling, tried, of, horizon);
  };
  compose::Schedule schedule = [&] {
    compose::Crew crew(options.jobs);
    return compose::best_schedule(model, order, bound, crew, report);
  }();
  const std::uint64_t first = bound;
  bound = compose::window_bound(model, bound, schedule.horizon);
  compose::BoundSteps raised{.first = first, .window = bound};
  Searches searches(model, order, std::move(schedule), bound);
  if (options.effort > 0 && !searches.settled()) searches.run(options.effort, options);
  bound = searches.bound();
  raised.near = searches.neighbourhood();
  compose::Schedule best = std::move(searches).take();
  const bool optimal = best.horizon <= bound;
  const std::uint64_t proven = optimal ? best.horizon : bound;
  return {.schedule = std::move(best), .bound = proven, .optimal = optimal, .steps = raised};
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
void explain(const Topology& topology, documents::TransferList transfers, const compose::Model& model,
             std::span<const std::uint32_t> order, Laid& laid) {
  const Outcome& outcome = laid.outcome;
  const std::uint64_t horizon = outcome.schedule.horizon;
  const compose::RoleTimes times(model, outcome.schedule.starts);
  if (!model.pieces.empty()) laid.chain = times.chain(horizon);
  laid.witness = compose::bound_witness(model, order, outcome.steps, std::min(outcome.bound, horizon));
  if (const auto busiest = compose::busiest_of(topology, transfers)) laid.wait = times.wait(busiest->tile, horizon);
}

std::expected<Laid, ComposeError> schedule_and_lay(const Topology& topology, documents::TransferList transfers,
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

std::expected<ComposedExchange, ComposeError> compose_list(const Topology& topology,
                                                           documents::TransferList transfers,
                                                           const ComposeOptions& options) {
  auto laid = schedule_and_lay(topology, transfers, options);
  if (!laid) return std::unexpected(std::move(laid.error()));
  const Outcome& outcome = laid->outcome;
  // Every start is below the horizon, which fits 32 bits.
  std::vector<std::uint32_t> starts(outcome.schedule.starts.size());
  std::ranges::transform(outcome.schedule.starts, starts.begin(),
                         [](std::uint64_t start) { return static_cast<std::uint32_t>(start); });
  return ComposedExchange{.horizon = static_cast<std::uint32_t>(outcome.schedule.horizon),
                          .lower_bound = static_cast<std::uint32_t>(std::min(outcome.bound, outcome.schedule.horizon)),
                          .optimal = outcome.optimal,
                          .transfers = options.transfers
                                           ? compose::composed_transfers(topology, transfers, outcome.schedule.starts)
                                           : std::vector<ComposedTransfer>{},
                          .programs = std::move(laid->programs),
                          .critical_chain = std::move(laid->chain),
                          .bound_witness = std::move(laid->witness),
                          .busiest_wait = std::move(laid->wait),
                          .piece_starts = std::move(starts)};
}

}  // namespace

std::expected<ComposedExchange, ComposeError> compose_exchange(const Topology& topology,
                                                               std::span<const Transfer> transfers) {
  return compose_list(topology, transfers, ComposeOptions{});
}

std::expected<ComposedExchange, ComposeError> compose_exchange(const Topology& topology,
                                                               std::span<const Transfer> transfers,
                                                               const ComposeOptions& options) {
  return compose_list(topology, transfers, options);
}

std::expected<ComposedExchange, ComposeError> compose_exchange(const Topology& topology,
                                                               const TransferTable& transfers,
                                                               const ComposeOptions& options) {
  if (auto fault = checks::table_shape_fault(transfers)) return std::unexpected(std::move(*fault));
  return compose_list(topology, transfers, options);
}

}  // namespace velquor
