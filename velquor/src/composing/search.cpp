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
// search gets a small budget. Spends from `budget`.
void improve_near(const Model& model, RoleSearch& search, const Schedule& incumbent, SearchOutcome& outcome,
                  std::uint64_t best, std::uint64_t budget) {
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
  std::vector<std::uint8_t> free(pieces, 0);
  for (std::uint64_t searches = 0; budget > 0; ++searches) {
    const std::uint64_t given = std::min<std::uint64_t>(NEAR_BUDGET, budget);
    std::ranges::fill(free, std::uint8_t{0});
    free[last] = 1;
    Draws draws(seed);
    draws.skip(searches * (free_count - 1));
    for (std::size_t j = 1; j < free_count; ++j) free[draws.below(pieces)] = 1;
    std::uint64_t left = given;
    const Answer answer = search.decide_near(static_cast<Cycle>(best) - 1, left, base, free);
    // Every search counts one node at least, even one its windows refuse.
    budget -= std::min(budget, std::max<std::uint64_t>(given - left, 1));
    if (answer != Answer::Found) continue;
    const std::vector<Cycle>& starts = search.starts();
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

bool searches_exactly(const Model& model) {
  if (model.pieces.size() > SEARCH_PIECES) return false;
  // Every node of the search walks the pairs of roles that share a tile.
  std::vector<std::uint64_t> roles(model.tile_count, 0);
  for (const Piece& piece : model.pieces) {
    ++roles[piece.sender];
    for (const PieceReceiver& receiver : model.receivers_of(piece)) ++roles[receiver.tile];
  }
  std::uint64_t pairs = 0;
  for (const std::uint64_t count : roles) pairs += count * (count - std::min<std::uint64_t>(count, 1)) / 2;
  return pairs <= SEARCH_PAIRS;
}

SearchOutcome search_optimum(const Model& model, const Schedule& incumbent, std::uint64_t bound,
                             std::uint64_t nominal, std::uint64_t available) {
  SearchOutcome outcome{.better = std::nullopt, .proven = incumbent.horizon <= bound, .bound = bound, .nodes = 0};
  if (outcome.proven || !searches_exactly(model)) return outcome;
  RoleSearch search(model, SEARCH_PAIRS);
  search.guide_by(incumbent.starts);
  std::uint64_t budget = available;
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
  exact(nominal / 4);
  if (best > bound && budget > 0) {
    const std::uint64_t near = std::min(budget, nominal / 2);
    budget -= near;
    improve_near(model, search, incumbent, outcome, best, near);
    if (outcome.better) best = outcome.better->horizon;
    exact(budget);
  }
  if (best <= bound) outcome.proven = true;
  outcome.bound = outcome.proven ? best : bound;
  outcome.nodes = available - budget;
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
