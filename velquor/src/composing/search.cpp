#include "search.hpp"

#include "draws.hpp"
#include "role_search.hpp"

#include <algorithm>
#include <optional>
#include <span>
#include <vector>

namespace velquor::compose {

namespace {

// Past this many pairs of roles sharing a tile the search does not start:
// its every node walks the pairs.
constexpr std::size_t SEARCH_PAIRS = 20'000;
// The window bound walks the pairs a few times per target tried.
constexpr std::size_t WINDOW_PIECES = 100'000;
constexpr std::size_t WINDOW_PAIRS = 200'000;
// The budget of the first probes of the search; each round doubles it.
constexpr std::uint64_t FIRST_SLICE = 256;
// Searches around the best schedule: how many pieces are free at most, and
// how many nodes each gets.
constexpr std::size_t NEAR_PIECES = 10;
constexpr std::uint64_t NEAR_BUDGET = 400;

std::uint64_t horizon_of(const Model& model, const std::vector<Cycle>& starts) {
  std::uint64_t horizon = 0;
  for (std::size_t p = 0; p < model.pieces.size(); ++p) {
    horizon = std::max(horizon, piece_end(model, model.pieces[p], static_cast<std::uint64_t>(starts[p])));
  }
  return horizon;
}

// Neighbourhoods of the best schedule: the piece that ends last and a few
// drawn from a fixed stream are free, every other pair keeps its order; each
// search gets a small budget. Spends from `budget`. The crew's threads run
// the next searches at once, each on an engine of its own, as if every
// search before them found nothing; a search that finds voids the rest.
void improve_near(const Model& model, RoleSearch& search, const Schedule& incumbent, SearchOutcome& outcome,
                  std::uint64_t best, std::uint64_t budget, Crew& crew) {
  const std::size_t pieces = model.pieces.size();
  const std::size_t free_count = std::clamp<std::size_t>(pieces / 4, 2, NEAR_PIECES);
  const std::vector<std::uint64_t>& first = outcome.better ? outcome.better->starts : incumbent.starts;
  std::vector<Cycle> base(first.begin(), first.end());
  const std::uint64_t seed = 0x9E3779B97F4A7C15ull ^ pieces;
  // The last piece of the base to end on the horizon.
  const auto ending = [&] {
    std::size_t last = 0;
    for (std::size_t p = 0; p < pieces; ++p) {
      if (piece_end(model, model.pieces[p], static_cast<std::uint64_t>(base[p])) == best) last = p;
    }
    return last;
  };
  std::size_t last = ending();
  struct Near {
    std::vector<std::uint8_t> free;
    Answer answer = Answer::None;
    std::uint64_t left = 0;
  };
  const std::size_t width = crew.jobs();
  std::vector<Near> nears(width, Near{std::vector<std::uint8_t>(pieces, 0)});
  std::vector<RoleSearch> engines(width - 1, search);
  const auto engine = [&](std::size_t k) -> RoleSearch& { return k == 0 ? search : engines[k - 1]; };
  std::uint64_t searches = 0;
  while (budget > 0) {
    // Every search counts one node at least, even one its windows refuse.
    const std::size_t batch = budget >= width * NEAR_BUDGET ? width : 1;
    const std::uint64_t given = std::min<std::uint64_t>(NEAR_BUDGET, budget);
    const std::uint64_t first_search = searches;
    std::optional<std::size_t> found;
    const auto work = [&](std::size_t k) {
      Near& near = nears[k];
      std::ranges::fill(near.free, std::uint8_t{0});
      near.free[last] = 1;
      Draws draws(seed);
      draws.skip((first_search + k) * (free_count - 1));
      for (std::size_t j = 1; j < free_count; ++j) near.free[draws.below(pieces)] = 1;
      near.left = given;
      near.answer = engine(k).decide_near(static_cast<Cycle>(best) - 1, near.left, base, near.free);
    };
    const auto done = [&](std::size_t k) {
      ++searches;
      budget -= std::min(budget, std::max<std::uint64_t>(given - nears[k].left, 1));
      if (nears[k].answer != Answer::Found) return true;
      found = k;
      return false;
    };
    crew.run(batch, work, done);
    if (!found) continue;
    const std::vector<Cycle>& starts = engine(*found).starts();
    base = starts;
    Schedule schedule{.starts = std::vector<std::uint64_t>(starts.begin(), starts.end()),
                      .horizon = horizon_of(model, starts)};
    best = schedule.horizon;
    outcome.better = std::move(schedule);
    last = ending();
  }
  // The engine guides the probes after this by the last search's base, or
  // by what it found: the base either way.
  search.guide_by(base);
}

}  // namespace

SearchOutcome search_optimum(const Model& model, const Schedule& incumbent, std::uint64_t bound,
                             std::uint64_t node_budget, Crew& crew) {
  SearchOutcome outcome{.better = std::nullopt, .proven = incumbent.horizon <= bound, .bound = bound, .nodes = 0};
  if (outcome.proven || model.pieces.size() > SEARCH_PIECES) return outcome;
  RoleSearch search(model, SEARCH_PAIRS);
  if (search.pair_count() > SEARCH_PAIRS) return outcome;
  search.guide_by(incumbent.starts);
  std::uint64_t budget = node_budget;
  std::uint64_t best = incumbent.horizon;
  // Two probes in turn, each with a slice of the budget that doubles when
  // neither decides: upward from the bound (the first target that admits a
  // schedule is the optimum, and the tighter the target the more its
  // windows decide) and downward from the best schedule so far, its rounds
  // branching in turn on the least room and on the earliest overlap (each
  // finds schedules the other misses), each pair tried first in the order
  // the best schedule found gives it (a shorter one is most often near).
  std::uint64_t slice = FIRST_SLICE;
  const auto probe = [&](std::uint64_t target, bool by_room, bool guided) {
    std::uint64_t spend = std::min(slice, budget);
    budget -= spend;
    const Answer answer = search.decide(static_cast<Cycle>(target), spend, by_room, guided);
    budget += spend;
    if (answer == Answer::Found) {
      const std::vector<Cycle>& starts = search.starts();
      Schedule schedule{.starts = std::vector<std::uint64_t>(starts.begin(), starts.end()),
                        .horizon = horizon_of(model, starts)};
      best = schedule.horizon;
      outcome.better = std::move(schedule);
    }
    return answer;
  };
  // The upward probe steps over targets that its refusals leave behind with
  // ease: each refusal within the slice doubles the step, each probe out of
  // budget halves it.
  std::uint64_t step = 1;
  std::uint64_t rounds = 0;
  const auto exact = [&](std::uint64_t spendable) {
    const std::uint64_t keep = budget - std::min(budget, spendable);
    budget -= keep;
    while (best > bound && budget > 0) {
      const std::uint64_t target = std::min(bound + step - 1, best - 1);
      const Answer upward = probe(target, true, false);
      if (upward == Answer::None) {
        bound = target + 1;
        step *= 2;
        continue;
      }
      if (upward == Answer::Found || best <= bound) continue;
      if (step > 1) {
        step /= 2;
        continue;
      }
      const Answer downward = probe(best - 1, (++rounds & 1) == 0, true);
      if (downward == Answer::None) bound = best;
      if (downward != Answer::OutOfBudget) continue;
      slice *= 2;
    }
    budget += keep;
  };
  // Half the budget for the exact probes; where they leave a gap, a quarter
  // for searches around the best schedule (a few pieces free, every other
  // pair kept in its order), then the rest for the exact probes again.
  exact(node_budget / 4);
  if (best > bound && budget > 0) {
    const std::uint64_t near = budget - budget / 3;
    budget -= near;
    improve_near(model, search, incumbent, outcome, best, near, crew);
    if (outcome.better) best = outcome.better->horizon;
    exact(budget);
  }
  if (best <= bound) outcome.proven = true;
  outcome.bound = outcome.proven ? best : bound;
  outcome.nodes = node_budget - budget;
  return outcome;
}

std::uint64_t window_bound(const Model& model, std::uint64_t bound, std::uint64_t incumbent) {
  if (incumbent <= bound || model.pieces.size() > WINDOW_PIECES) return bound;
  RoleSearch search(model, WINDOW_PAIRS);
  if (search.pair_count() > WINDOW_PAIRS) return bound;
  // Windows only shrink as the target falls: the targets they refuse are
  // those below some cycle, found by bisection.
  std::uint64_t refused = bound;  // every target below this is refused
  std::uint64_t held = incumbent;  // a schedule ends here
  while (refused < held) {
    const std::uint64_t middle = refused + (held - refused) / 2;
    if (search.windows_hold(static_cast<Cycle>(middle))) {
      held = middle;
    } else {
      refused = middle + 1;
    }
  }
  return refused;
}

}  // namespace velquor::compose
