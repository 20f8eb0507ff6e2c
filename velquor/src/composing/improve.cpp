#include "improve.hpp"

#include "draws.hpp"

#include <algorithm>
#include <numeric>
#include <optional>
#include <vector>

namespace velquor::compose {

namespace {

// Late acceptance: a step is compared with where the search stood this
// many steps before.
constexpr std::size_t HISTORY = 64;
// Every this many steps a step swaps two transfers.
constexpr std::uint64_t SWAP_EVERY = 8;

// The same exchange on only the tiles it uses, numbered densely: placement
// keeps free cycles per tile, and each step builds them anew.
Model compact(const Model& model) {
  Model out = model;
  std::vector<std::uint32_t> number(model.tile_count, ~0u);
  std::uint32_t used = 0;
  const auto renumber = [&](std::uint16_t& tile) {
    if (number[tile] == ~0u) number[tile] = used++;
    tile = static_cast<std::uint16_t>(number[tile]);
  };
  for (Piece& piece : out.pieces) renumber(piece.sender);
  for (PieceReceiver& receiver : out.receivers) renumber(receiver.tile);
  out.tile_count = used;
  return out;
}

struct Score {
  std::uint64_t horizon = 0;
  std::uint64_t total = 0;  // the sum of the pieces' ends
  auto operator<=>(const Score&) const = default;
};

struct Judged {
  Score score;
  std::uint32_t critical = 0;  // the first transfer whose end is the horizon
};

Judged judge(const Model& model, const Schedule& schedule) {
  Judged judged{{schedule.horizon, 0}, 0};
  bool found = false;
  for (std::size_t p = 0; p < model.pieces.size(); ++p) {
    const std::uint64_t end = piece_end(model, model.pieces[p], schedule.starts[p]);
    judged.score.total += end;
    if (!found && end == schedule.horizon) {
      judged.critical = model.pieces[p].transfer;
      found = true;
    }
  }
  return judged;
}

const Schedule& lay(Placement& placement, std::span<const std::uint32_t> order) {
  placement.reset();
  for (const std::uint32_t transfer : order) placement.place(transfer);
  return placement.schedule();
}

// The transfers by the start of their first piece: an order that respects
// `after`, since a follower starts after what it follows has ended.
std::vector<std::uint32_t> order_of(const Model& model, const Schedule& schedule) {
  std::vector<std::uint32_t> order(model.transfers.size());
  std::iota(order.begin(), order.end(), 0u);
  sort_keeping_ties(order, [&](std::uint32_t a, std::uint32_t b) {
    return schedule.starts[model.first_piece[a]] < schedule.starts[model.first_piece[b]];
  });
  return order;
}

// Moves the transfer at `from` to `to` within the bounds `after` sets, or
// reports that it cannot move.
bool move_within_after(const Model& model, std::vector<std::uint32_t>& order, std::vector<std::uint32_t>& position,
                       std::size_t from, std::size_t to) {
  const std::uint32_t transfer = order[from];
  std::size_t low = 0;
  std::size_t high = order.size() - 1;
  for (const std::uint32_t before : model.after_of(transfer)) low = std::max<std::size_t>(low, position[before] + 1);
  for (std::size_t k = from + 1; k < order.size(); ++k) {
    const std::span<const std::uint32_t> after = model.after_of(order[k]);
    if (std::ranges::find(after, transfer) != after.end()) {
      high = k - 1;
      break;
    }
  }
  if (low > from) low = from;  // cannot happen in a valid order
  to = std::clamp(to, low, high);
  if (to == from) return false;
  if (to < from) {
    std::rotate(order.begin() + static_cast<std::ptrdiff_t>(to), order.begin() + static_cast<std::ptrdiff_t>(from),
                order.begin() + static_cast<std::ptrdiff_t>(from) + 1);
  } else {
    std::rotate(order.begin() + static_cast<std::ptrdiff_t>(from), order.begin() + static_cast<std::ptrdiff_t>(from) + 1,
                order.begin() + static_cast<std::ptrdiff_t>(to) + 1);
  }
  const std::size_t first = std::min(from, to);
  const std::size_t last = std::max(from, to);
  for (std::size_t k = first; k <= last; ++k) position[order[k]] = static_cast<std::uint32_t>(k);
  return true;
}

// Where the search stands: the order it would lay, and how that order did.
struct Standing {
  std::vector<std::uint32_t> order;
  std::vector<std::uint32_t> position;  // per transfer, its place in `order`
  Judged judged;
};

// One step tried from where the search stands: its move (none where `after`
// allows none) and the exchange laid again.
struct Trial {
  bool moved = false;
  std::vector<std::uint32_t> order;
  std::vector<std::uint32_t> position;
  Schedule schedule;
  Judged judged;
};

// Every other step takes the transfer that ends the exchange and places it
// earlier: on large exchanges a move drawn at random would seldom touch what
// sets the horizon. Every eighth step swaps two transfers (each within what
// `after` allows), which one move cannot. A step that takes the critical
// transfer draws once, any other twice, so each step's draws are known from
// its number alone.
void try_step(const Model& small, Placement& placement, const Standing& standing, std::uint64_t step,
              std::uint64_t seed, Trial& trial) {
  trial.order = standing.order;
  trial.position = standing.position;
  Draws draws(seed);
  draws.skip(step + (step + 1) / 2);
  const bool critical = step % 2 == 1;
  const bool swapping = step % SWAP_EVERY == 2;
  const std::size_t count = trial.order.size();
  const std::size_t from = critical ? standing.position[standing.judged.critical] : draws.below(count);
  const std::size_t to = critical ? draws.below(from + 1) : draws.below(count);
  trial.moved = move_within_after(small, trial.order, trial.position, from, to);
  if (!trial.moved) return;
  if (swapping) {
    const std::size_t back = to < from ? to + 1 : to - 1;
    if (back != from) move_within_after(small, trial.order, trial.position, back, from);
  }
  trial.schedule = lay(placement, trial.order);
  trial.judged = judge(small, trial.schedule);
}

}  // namespace

bool improves_order(const Model& model) {
  return model.transfers.size() >= 2 && model.pieces.size() <= IMPROVE_PIECES;
}

Schedule improve_order(const Model& model, const Schedule& start, std::uint64_t bound, std::uint64_t steps) {
  if (start.horizon <= bound || !improves_order(model)) return start;
  const Model small = compact(model);
  Standing standing{.order = order_of(small, start), .position = {}, .judged = {}};
  standing.position.resize(standing.order.size());
  for (std::size_t k = 0; k < standing.order.size(); ++k) standing.position[standing.order[k]] = static_cast<std::uint32_t>(k);

  Schedule best = start;
  Placement placement(small);
  const Schedule& laid = lay(placement, standing.order);
  standing.judged = judge(small, laid);
  if (laid.horizon < best.horizon) best = laid;
  std::vector<Score> history(HISTORY, standing.judged.score);
  const std::uint64_t seed = 0x5EEDC0DEull ^ model.pieces.size();
  Trial trial;
  for (std::uint64_t step = 0; step < steps && best.horizon > bound; ++step) {
    try_step(small, placement, standing, step, seed, trial);
    Score& past = history[step % HISTORY];
    if (!trial.moved) continue;
    if (trial.judged.score <= standing.judged.score || trial.judged.score <= past) {
      if (trial.judged.score < past) past = trial.judged.score;
      if (trial.schedule.horizon < best.horizon) best = trial.schedule;
      std::swap(standing.order, trial.order);
      std::swap(standing.position, trial.position);
      standing.judged = trial.judged;
      continue;
    }
    if (standing.judged.score < past) past = standing.judged.score;
  }
  return best;
}

}  // namespace velquor::compose
