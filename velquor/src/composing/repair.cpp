#include "repair.hpp"

#include "draws.hpp"
#include "search.hpp"

#include "exchange/check.hpp"

#include <algorithm>

namespace velquor::compose {

namespace {

// Late acceptance: a step is compared with where the search stood this
// many steps before.
constexpr std::size_t HISTORY = 64;
// The most pieces a step frees.
constexpr std::size_t MOST_FREED = 32;
// A unit of work lays this many roles; a step also counts a few roles'
// worth of its own.
constexpr std::uint64_t ROLES_PER_UNIT = 256;
constexpr std::uint64_t ROLES_PER_STEP = 16;
constexpr std::uint64_t CHOICE_SEED = 0xB10C5EEDull;

}  // namespace

bool repairs(const Model& model) {
  return model.pieces.size() >= 2 && model.pieces.size() <= REPAIR_PIECES;
}

Repair::Repair(const Model& model, const Schedule& start)
    : model_(&model),
      small_(searches_exactly(model)),
      slots_(model.tile_count),
      starts_(start.starts),
      best_(start),
      is_freed_(model.pieces.size(), 0),
      is_touched_(model.tile_count, 0) {
  drop_short_gaps(model, slots_);
  // Every role by its tile.
  first_role_.assign(model.tile_count + 1, 0);
  for (const Piece& piece : model.pieces) {
    ++first_role_[piece.sender + 1];
    for (const PieceReceiver& receiver : model.receivers_of(piece)) ++first_role_[receiver.tile + 1];
  }
  for (std::size_t tile = 0; tile < model.tile_count; ++tile) first_role_[tile + 1] += first_role_[tile];
  roles_.resize(first_role_.back());
  std::vector<std::uint32_t> next(first_role_.begin(), first_role_.end() - 1);
  for (std::uint32_t p = 0; p < model.pieces.size(); ++p) {
    const Piece& piece = model.pieces[p];
    roles_[next[piece.sender]++] = {p, 0};
    const auto receivers = model.receivers_of(piece);
    for (std::uint32_t i = 0; i < receivers.size(); ++i) roles_[next[receivers[i].tile]++] = {p, i + 1};
  }
  for (const Role role : roles_) {
    const Hold h = hold(role);
    slots_.occupy(h.tile, h.begin, h.begin + h.length);
  }
  if (!model.first_after.empty()) {
    const checks::Followers followers = checks::followers_of(model.transfers);
    first_follower_ = followers.first;
    followers_ = followers.list;
  }
  while (leaves_ < model.pieces.size()) leaves_ *= 2;
  tree_.assign(2 * leaves_, 0);
  for (std::uint32_t p = 0; p < model.pieces.size(); ++p) {
    tree_[leaves_ + p] = end_of(p);
    score_.total += tree_[leaves_ + p];
  }
  for (std::size_t node = leaves_; node-- > 1;) tree_[node] = std::max(tree_[2 * node], tree_[2 * node + 1]);
  score_.horizon = horizon();
  score_.at_horizon = count_at(score_.horizon);
  history_.assign(HISTORY, score_);
}

Hold Repair::hold(Role role) const {
  const Piece& piece = model_->pieces[role.piece];
  return hold_of(model_->receivers_of(piece), piece, role.participant, starts_[role.piece]);
}

std::uint64_t Repair::end_of(std::uint32_t piece) const {
  return piece_end(*model_, model_->pieces[piece], starts_[piece]);
}

void Repair::set_start(std::uint32_t piece, std::uint64_t start) {
  score_.total -= tree_[leaves_ + piece];
  starts_[piece] = start;
  std::size_t node = leaves_ + piece;
  tree_[node] = end_of(piece);
  score_.total += tree_[node];
  for (node >>= 1; node > 0; node >>= 1) tree_[node] = std::max(tree_[2 * node], tree_[2 * node + 1]);
}

// The first piece from `from` on (round to the start) whose end is `cycle`,
// the horizon: down the tree, into the leftmost subtree that reaches it.
std::uint32_t Repair::piece_ending_at(std::uint64_t cycle, std::size_t from) const {
  const auto first_from = [&](std::size_t low) -> std::size_t {
    // The leftmost leaf at or past `low` whose end reaches `cycle`.
    std::size_t node = leaves_ + low;
    if (tree_[node] >= cycle) return low;
    for (;;) {
      while (node & 1) {
        node >>= 1;
        if (node <= 1) return leaves_;
      }
      ++node;
      if (tree_[node] >= cycle) break;
    }
    while (node < leaves_) node = tree_[2 * node] >= cycle ? 2 * node : 2 * node + 1;
    return node - leaves_;
  };
  const std::size_t found = first_from(from);
  return static_cast<std::uint32_t>(found < leaves_ ? found : first_from(0));
}

std::uint64_t Repair::count_at(std::uint64_t cycle) const {
  return static_cast<std::uint64_t>(std::count(tree_.begin() + static_cast<std::ptrdiff_t>(leaves_), tree_.end(), cycle));
}

void Repair::add_free(std::uint32_t piece) {
  if (is_freed_[piece] != 0 || freed_.size() >= most_freed_) return;
  is_freed_[piece] = 1;
  freed_.push_back(piece);
  before_.push_back(starts_[piece]);
  const Piece& p = model_->pieces[piece];
  const auto touch = [&](std::uint16_t tile) {
    if (is_touched_[tile] != 0) return;
    is_touched_[tile] = 1;
    tiles_.push_back(tile);
  };
  touch(p.sender);
  for (const PieceReceiver& receiver : model_->receivers_of(p)) touch(receiver.tile);
}

// The tile whose role ends the exchange, of a piece drawn among those that
// end on its last cycle.
std::uint16_t Repair::ending_tile(Draws& draws) const {
  const std::uint64_t last = horizon();
  const std::uint32_t ending = piece_ending_at(last, draws.below(model_->pieces.size()));
  std::uint16_t tile = model_->pieces[ending].sender;
  for (std::uint32_t at = 0; at <= model_->pieces[ending].receiver_count; ++at) {
    const Hold h = hold({ending, at});
    if (h.begin + h.length - 1 == last) tile = h.tile;
  }
  return tile;
}

// The pieces a step frees: the last few roles of the tile whose role ends
// the exchange, then the last roles of a few tiles those pieces share.
// A step draws at most 9 times from its own part of the stream.
void Repair::choose(std::uint64_t seed, std::uint64_t step) {
  Draws draws(seed ^ model_->pieces.size());
  draws.skip(step * 16);
  const std::uint16_t tile = ending_tile(draws);
  free_last(tile, 4 + draws.below(12));
  const std::size_t chosen = freed_.size();
  // Some tiles the chosen pieces share: their last roles are freed too.
  const std::size_t others = draws.below(3);
  for (std::size_t o = 0; o < others && chosen > 0; ++o) {
    const std::uint32_t piece = freed_[draws.below(chosen)];
    const auto at = static_cast<std::uint32_t>(draws.below(model_->pieces[piece].receiver_count + 1));
    free_last(hold({piece, at}).tile, 2 + draws.below(6));
  }
}

// Frees the pieces of the `count` roles of `tile` that end last.
void Repair::free_last(std::uint16_t tile, std::size_t count) {
  latest_.clear();
  for (std::uint32_t r = first_role_[tile]; r < first_role_[tile + 1]; ++r) {
    const Hold h = hold(roles_[r]);
    latest_.emplace_back(h.begin + h.length, roles_[r].piece);
  }
  count = std::min(count, latest_.size());
  std::ranges::partial_sort(latest_, latest_.begin() + static_cast<std::ptrdiff_t>(count), std::greater<>{});
  for (std::size_t k = 0; k < count; ++k) add_free(latest_[k].second);
}

// Lays every role of the touched tiles that is not freed; returns the roles laid.
std::uint64_t Repair::relay_tiles() {
  std::uint64_t laid = 0;
  for (const std::uint16_t tile : tiles_) {
    slots_.clear(tile);
    for (std::uint32_t r = first_role_[tile]; r < first_role_[tile + 1]; ++r) {
      if (is_freed_[roles_[r].piece] != 0) continue;
      const Hold h = hold(roles_[r]);
      slots_.occupy(h.tile, h.begin, h.begin + h.length);
      ++laid;
    }
  }
  return laid;
}

// One cycle past the latest end of every piece of the transfers it
// follows, or none while one of those is still to be placed.
std::uint64_t Repair::release_of(std::uint32_t piece) const {
  std::uint64_t release = 0;
  for (const std::uint32_t before : model_->after_of(model_->pieces[piece].transfer)) {
    for (std::uint32_t q = model_->first_piece[before]; q < model_->first_piece[before + 1]; ++q) {
      if (is_freed_[q] == 1) return FreeSlots::NEVER;
      release = std::max(release, end_of(q) + 1);
    }
  }
  return release;
}

// Whether every placed piece that follows `piece` still starts after its end.
bool Repair::keeps_followers(std::uint32_t piece) const {
  if (first_follower_.empty()) return true;
  const std::uint32_t transfer = model_->pieces[piece].transfer;
  const std::uint64_t end = end_of(piece);
  for (std::uint32_t f = first_follower_[transfer]; f < first_follower_[transfer + 1]; ++f) {
    const std::uint32_t follower = followers_[f];
    for (std::uint32_t q = model_->first_piece[follower]; q < model_->first_piece[follower + 1]; ++q) {
      if (is_freed_[q] != 1 && starts_[q] <= end) return false;
    }
  }
  return true;
}

// Places the freed pieces again in an order drawn for the step, each as
// soon as what it follows is placed; false when one would end too late for
// a piece that follows it.
bool Repair::place_freed(std::uint64_t step) {
  Draws draws(0x5EED0F5Eull ^ step);
  std::vector<std::uint32_t> order = freed_;
  if (step % 2 == 0) {
    for (std::size_t k = order.size(); k > 1; --k) std::swap(order[k - 1], order[draws.below(k)]);
  } else {
    // By where each stood, with a few neighbours swapped.
    std::ranges::sort(order, [&](std::uint32_t a, std::uint32_t b) { return starts_[a] != starts_[b] ? starts_[a] < starts_[b] : a < b; });
    for (std::size_t k = 0; k + 1 < order.size(); ++k) {
      if (draws.below(3) == 0) std::swap(order[k], order[k + 1]);
    }
  }
  while (!order.empty()) {
    std::size_t at = 0;
    std::uint64_t release = release_of(order[0]);
    while (release == FreeSlots::NEVER) release = release_of(order[++at]);
    const std::uint32_t p = order[at];
    order.erase(order.begin() + static_cast<std::ptrdiff_t>(at));
    const Piece& piece = model_->pieces[p];
    const auto receivers = model_->receivers_of(piece);
    const std::uint64_t start = earliest_fit(slots_, receivers, piece, std::max<std::uint64_t>(release, piece.natural_start));
    for (std::size_t k = 0; k <= receivers.size(); ++k) {
      const Hold h = hold_of(receivers, piece, k, start);
      slots_.occupy(h.tile, h.begin, h.begin + h.length);
    }
    set_start(p, start);
    is_freed_[p] = 2;
    if (!keeps_followers(p)) return false;
  }
  return true;
}

void Repair::end_step() {
  for (const std::uint32_t piece : freed_) is_freed_[piece] = 0;
  for (const std::uint16_t tile : tiles_) is_touched_[tile] = 0;
  freed_.clear();
  before_.clear();
  tiles_.clear();
}

std::uint64_t Repair::run(std::uint64_t work, std::uint64_t bound) {
  std::uint64_t spent = 0;
  while (spent < work && score_.horizon > bound) {
    most_freed_ = MOST_FREED;
    choose(CHOICE_SEED, step_);
    const Score was = score_;
    std::uint64_t laid = relay_tiles();
    bool kept = place_freed(step_);
    if (kept) {
      Score now = score_;
      now.horizon = horizon();
      if (now.horizon > was.horizon) {
        kept = false;
      } else {
        now.at_horizon = now.horizon < was.horizon ? count_at(now.horizon) : was.at_horizon;
        if (now.horizon == was.horizon) {
          for (std::size_t k = 0; k < freed_.size(); ++k) {
            now.at_horizon -= piece_end(*model_, model_->pieces[freed_[k]], before_[k]) == was.horizon ? 1u : 0u;
            now.at_horizon += end_of(freed_[k]) == was.horizon ? 1u : 0u;
          }
        }
        Score& past = history_[step_ % HISTORY];
        kept = now <= was || now <= past;
        if (kept) {
          score_ = now;
          if (now < past) past = now;
        } else if (was < past) {
          past = was;
        }
      }
    }
    if (kept && score_.horizon < best_.horizon) {
      best_.starts = starts_;
      best_.horizon = score_.horizon;
    }
    if (!kept) {
      for (std::size_t k = 0; k < freed_.size(); ++k) set_start(freed_[k], before_[k]);
      score_ = was;
      for (const std::uint32_t piece : freed_) is_freed_[piece] = 0;
      laid += relay_tiles();
    }
    end_step();
    ++step_;
    laid_ += laid + ROLES_PER_STEP;
    spent += laid_ / ROLES_PER_UNIT;
    laid_ %= ROLES_PER_UNIT;
  }
  return spent;
}

}  // namespace velquor::compose
