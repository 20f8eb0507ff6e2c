#include "role_search.hpp"

#include <algorithm>
#include <limits>
#include <span>
#include <vector>

namespace velquor::compose {

RoleSearch::RoleSearch(const Model& model, std::size_t pair_limit) {
  const std::size_t pieces = model.pieces.size();
  release_.assign(pieces, 0);
  cap_.assign(pieces, std::numeric_limits<Cycle>::max());
  span_.assign(pieces, 0);
  std::vector<std::vector<std::uint32_t>> by_tile(model.tile_count);
  for (std::uint32_t p = 0; p < pieces; ++p) {
    const Piece& piece = model.pieces[p];
    release_[p] = piece.natural_start;
    Cycle span = piece.words;
    by_tile[piece.sender].push_back(static_cast<std::uint32_t>(roles_.size()));
    roles_.push_back({p, 0, Cycle{piece.words} + 1, 7});
    for (const PieceReceiver& receiver : model.receivers_of(piece)) {
      const Cycle tail = receive_tail(receiver, piece.words);
      by_tile[receiver.tile].push_back(static_cast<std::uint32_t>(roles_.size()));
      roles_.push_back({p, Cycle{receiver.mux} + 1, tail, NO_FLOOR});
      span = std::max(span, Cycle{receiver.mux} + tail);
    }
    span_[p] = span;
  }
  piece_pairs_.resize(pieces);
  piece_tiles_.resize(pieces);
  for (const std::vector<std::uint32_t>& tile : by_tile) {
    if (tile.size() < 2) continue;
    for (const std::uint32_t index : tile) piece_tiles_[roles_[index].piece].push_back(static_cast<std::uint32_t>(tile_roles_.size()));
    tile_roles_.push_back(tile);
    for (std::size_t a = 0; a < tile.size() && pairs_.size() <= pair_limit; ++a) {
      for (std::size_t b = a + 1; b < tile.size(); ++b) {
        const auto pair = static_cast<std::uint32_t>(pairs_.size());
        pairs_.push_back({tile[a], tile[b]});
        piece_pairs_[roles_[tile[a]].piece].push_back(pair);
        piece_pairs_[roles_[tile[b]].piece].push_back(pair);
      }
    }
  }
  // A follower starts the cycle after every role of what it follows ends
  // (and so never before cycle 7: a piece ends no sooner than cycle 6).
  for (std::uint32_t index = 0; index < model.transfers.size(); ++index) {
    for (const std::uint32_t before : model.after_of(index)) {
      for (std::uint32_t p = model.first_piece[before]; p < model.first_piece[before + 1]; ++p) {
        for (std::uint32_t q = model.first_piece[index]; q < model.first_piece[index + 1]; ++q) {
          fixed_.push_back({p, q, span_[p] + 1, 7});
        }
      }
    }
  }
  // Past the limit the caller gives up on the search: the chains, quadratic
  // in each tile's roles, are not built.
  if (pairs_.size() <= pair_limit) build_chains();
  head_.assign(pieces, 0);
  late_.assign(pieces, 0);
  out_.resize(pieces);
  in_.resize(pieces);
  queued_forward_.assign(pieces, 0);
  queued_backward_.assign(pieces, 0);
  moved_flag_.assign(pieces, 0);
  tile_dirty_.assign(tile_roles_.size(), 0);
}

// Two pieces that share tiles take the same order on all of them unless
// the crossing fits: if `a` before `b` on one tile and `b` before `a` on
// another adds up to a positive cycle, `a` before `b` on the first tile puts
// `b` after `a` by the largest gap of any tile they share.
void RoleSearch::build_chains() {
  const std::size_t tiles = tile_roles_.size();
  // Each piece's roles as (tile, role), in tile order: a piece touches few
  // tiles, so two pieces' shared tiles are found by merging short lists.
  std::vector<std::vector<std::pair<std::uint32_t, std::uint32_t>>> role_on(release_.size());
  for (std::size_t tile = 0; tile < tiles; ++tile) {
    for (const std::uint32_t index : tile_roles_[tile]) {
      role_on[roles_[index].piece].emplace_back(static_cast<std::uint32_t>(tile), index);
    }
  }
  const auto gap = [&](std::uint32_t before, std::uint32_t after) {
    const Role& a = roles_[before];
    const Role& b = roles_[after];
    return a.offset + a.length - b.offset;
  };
  chains_.assign(tiles, Chain{});
  for (std::size_t tile = 0; tile < tiles; ++tile) {
    Chain& chain = chains_[tile];
    const std::vector<std::uint32_t>& here_roles = tile_roles_[tile];
    const std::size_t n = here_roles.size();
    for (const std::uint32_t index : here_roles) chain.pieces.push_back(roles_[index].piece);
    chain.to_next.assign(n, std::numeric_limits<Cycle>::max());
    chain.from_last.assign(n, std::numeric_limits<Cycle>::max());
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = 0; j < n; ++j) {
        if (i == j) continue;
        const auto& a = role_on[chain.pieces[i]];
        const auto& b = role_on[chain.pieces[j]];
        const Cycle here = gap(here_roles[i], here_roles[j]);
        Cycle least = here;
        for (std::size_t x = 0, y = 0; x < a.size() && y < b.size();) {
          if (a[x].first < b[y].first) {
            ++x;
          } else if (b[y].first < a[x].first) {
            ++y;
          } else {
            if (a[x].first != tile && here + gap(b[y].second, a[x].second) > 0) {
              least = std::max(least, gap(a[x].second, b[y].second));
            }
            ++x;
            ++y;
          }
        }
        chain.to_next[i] = std::min(chain.to_next[i], least);
        chain.from_last[j] = std::min(chain.from_last[j], least);
      }
    }
    for (std::size_t i = 0; i < n; ++i) {
      chain.to_next_sum += chain.to_next[i];
      chain.from_last_sum += chain.from_last[i];
    }
  }
}

// The pieces of a tile in the tile's order: the last starts no sooner than
// the first's head plus the least gaps, and no later than its latest start.
bool RoleSearch::chains_hold() const {
  for (const Chain& chain : chains_) {
    Cycle first_head = std::numeric_limits<Cycle>::max();
    Cycle first_lead = std::numeric_limits<Cycle>::max();
    Cycle last_late = std::numeric_limits<Cycle>::min();
    Cycle last_reach = std::numeric_limits<Cycle>::min();
    for (std::size_t i = 0; i < chain.pieces.size(); ++i) {
      const std::uint32_t piece = chain.pieces[i];
      first_head = std::min(first_head, head_[piece]);
      first_lead = std::min(first_lead, head_[piece] - chain.from_last[i]);
      last_late = std::max(last_late, late_[piece]);
      last_reach = std::max(last_reach, late_[piece] + chain.to_next[i]);
    }
    if (first_lead + chain.from_last_sum > last_late || first_head + chain.to_next_sum > last_reach) return false;
  }
  return true;
}

void RoleSearch::moved(std::uint32_t piece) {
  for (const std::uint32_t tile : piece_tiles_[piece]) tile_dirty_[tile] = 1;
  if (moved_flag_[piece] != 0) return;
  moved_flag_[piece] = 1;
  moved_.push_back(piece);
}

// After a failure the state goes back to a fixpoint: nothing is pending.
void RoleSearch::forget_moves() {
  for (const std::uint32_t piece : moved_) moved_flag_[piece] = 0;
  moved_.clear();
  std::ranges::fill(tile_dirty_, std::uint8_t{0});
}

Cycle RoleSearch::earliest_end(const Role& role) const noexcept {
  return std::max(head_[role.piece] + role.offset + role.length, role.floor);
}

Cycle RoleSearch::latest_start(const Role& role) const noexcept { return late_[role.piece] + role.offset; }

bool RoleSearch::fits(const Role& before, const Role& after) const noexcept {
  return earliest_end(before) <= latest_start(after);
}

bool RoleSearch::raise_head(std::uint32_t piece, Cycle value) {
  if (value <= head_[piece]) return true;
  if (value > late_[piece]) return false;
  trail_.push_back({Kind::Head, piece, head_[piece]});
  head_[piece] = value;
  moved(piece);
  if (queued_forward_[piece] == 0) {
    queued_forward_[piece] = 1;
    forward_.push_back(piece);
  }
  return true;
}

bool RoleSearch::lower_late(std::uint32_t piece, Cycle value) {
  if (value >= late_[piece]) return true;
  if (value < head_[piece]) return false;
  trail_.push_back({Kind::Late, piece, late_[piece]});
  late_[piece] = value;
  moved(piece);
  if (queued_backward_[piece] == 0) {
    queued_backward_[piece] = 1;
    backward_.push_back(piece);
  }
  return true;
}

void RoleSearch::add_arc(const Arc& arc) {
  trail_.push_back({Kind::AddArc, 0, 0});
  const auto index = static_cast<std::uint32_t>(arcs_.size());
  arcs_.push_back(arc);
  out_[arc.from].push_back(index);
  in_[arc.to].push_back(index);
}

// Heads forward and latest starts backward along every arc, to a fixpoint.
// A window left empty fails; so does a cycle of arcs that adds up to more
// than nothing, since it raises its heads round after round past any window.
bool RoleSearch::settle() {
  bool open = true;
  while (open && (!forward_.empty() || !backward_.empty())) {
    if (!forward_.empty()) {
      const std::uint32_t piece = forward_.back();
      forward_.pop_back();
      queued_forward_[piece] = 0;
      for (const std::uint32_t index : out_[piece]) {
        const Arc& arc = arcs_[index];
        if (!raise_head(arc.to, std::max(head_[piece] + arc.weight, arc.floor))) {
          open = false;
          break;
        }
      }
    } else {
      const std::uint32_t piece = backward_.back();
      backward_.pop_back();
      queued_backward_[piece] = 0;
      for (const std::uint32_t index : in_[piece]) {
        const Arc& arc = arcs_[index];
        if (!lower_late(arc.from, late_[piece] - arc.weight)) {
          open = false;
          break;
        }
      }
    }
  }
  for (const std::uint32_t piece : forward_) queued_forward_[piece] = 0;
  for (const std::uint32_t piece : backward_) queued_backward_[piece] = 0;
  forward_.clear();
  backward_.clear();
  return open;
}

bool RoleSearch::orient(std::uint32_t pair, Order order) {
  trail_.push_back({Kind::Orient, pair, static_cast<Cycle>(order_[pair])});
  order_[pair] = order;
  const Pair& both = pairs_[pair];
  const Role& before = roles_[order == Order::FirstThenSecond ? both.first : both.second];
  const Role& after = roles_[order == Order::FirstThenSecond ? both.second : both.first];
  const Arc arc{before.piece, after.piece, before.offset + before.length - after.offset, before.floor - after.offset};
  add_arc(arc);
  return raise_head(arc.to, std::max(head_[arc.from] + arc.weight, arc.floor)) &&
         lower_late(arc.from, late_[arc.to] - arc.weight) && settle();
}

// Fixes every open pair whose windows leave one order only, until none is left.
// Only the pairs of pieces whose windows moved since the last fixpoint can
// have lost an order.
bool RoleSearch::select() {
  while (!moved_.empty()) {
    const std::uint32_t piece = moved_.back();
    moved_.pop_back();
    moved_flag_[piece] = 0;
    for (const std::uint32_t pair : piece_pairs_[piece]) {
      if (order_[pair] != Order::Open) continue;
      const Role& first = roles_[pairs_[pair].first];
      const Role& second = roles_[pairs_[pair].second];
      const bool first_fits = fits(first, second);
      const bool second_fits = fits(second, first);
      if (first_fits && second_fits) continue;
      if (!first_fits && !second_fits) return false;
      if (!orient(pair, first_fits ? Order::FirstThenSecond : Order::SecondThenFirst)) return false;
    }
  }
  return true;
}

void RoleSearch::undo(std::size_t mark) {
  while (trail_.size() > mark) {
    const Change change = trail_.back();
    trail_.pop_back();
    switch (change.kind) {
      case Kind::Head: head_[change.index] = change.old; break;
      case Kind::Late: late_[change.index] = change.old; break;
      case Kind::Orient: order_[change.index] = static_cast<Order>(change.old); break;
      case Kind::AddArc: {
        const Arc& arc = arcs_.back();
        out_[arc.from].pop_back();
        in_[arc.to].pop_back();
        arcs_.pop_back();
        break;
      }
    }
  }
}

void RoleSearch::limit_starts(std::span<const Cycle> earliest, std::span<const Cycle> latest) {
  for (std::size_t p = 0; p < release_.size(); ++p) {
    release_[p] = std::max(release_[p], earliest[p]);
    cap_[p] = std::min(cap_[p], latest[p]);
  }
}

bool RoleSearch::reset(Cycle target) {
  trail_.clear();
  arcs_.clear();
  for (auto& list : out_) list.clear();
  for (auto& list : in_) list.clear();
  order_.assign(pairs_.size(), Order::Open);
  forget_moves();
  for (std::uint32_t p = 0; p < head_.size(); ++p) moved(p);
  for (std::size_t p = 0; p < head_.size(); ++p) {
    head_[p] = release_[p];
    late_[p] = std::min(target - span_[p], cap_[p]);
    if (head_[p] > late_[p]) return false;
  }
  for (const Arc& arc : fixed_) {
    add_arc(arc);
    if (!raise_head(arc.to, std::max(head_[arc.from] + arc.weight, arc.floor)) ||
        !lower_late(arc.from, late_[arc.to] - arc.weight)) {
      return false;
    }
  }
  trail_.clear();
  if (settle() && propagate()) return true;
  forget_moves();
  return false;
}

// Edge finding on one tile (the roles as jobs that cannot be cut, each
// between its earliest start and latest end): a role that cannot come
// before every role of a set ending by some deadline, nor run among them,
// comes after all of them, so it starts no sooner than they can all end.
// Mirrored (time reversed), the same rule lowers latest ends.
bool RoleSearch::edge_find(const std::vector<std::uint32_t>& tile, bool mirrored) {
  tasks_.clear();
  for (const std::uint32_t index : tile) {
    const Role& role = roles_[index];
    const Cycle release = head_[role.piece] + role.offset;
    const Cycle deadline = late_[role.piece] + role.offset + role.length;
    tasks_.push_back(mirrored ? Task{-deadline, -release, role.length, index}
                              : Task{release, deadline, role.length, index});
  }
  std::ranges::sort(tasks_, {}, &Task::release);
  const std::size_t n = tasks_.size();
  completion_.assign(n, 0);
  raised_.assign(n, 0);
  for (std::size_t i = 0; i < n; ++i) raised_[i] = tasks_[i].release;
  for (const Task& bound : tasks_) {
    // The roles due by `bound.deadline`: from the latest released down,
    // the earliest they can all end, those released at or after each.
    Cycle load = 0;
    Cycle ends = std::numeric_limits<Cycle>::min();
    for (std::size_t i = n; i-- > 0;) {
      if (tasks_[i].deadline <= bound.deadline) {
        load += tasks_[i].length;
        ends = std::max(ends, tasks_[i].release + load);
        if (ends > bound.deadline) return false;
      }
      completion_[i] = ends;
    }
    Cycle before = std::numeric_limits<Cycle>::min();  // the same, released before the role at hand
    for (std::size_t i = 0; i < n; ++i) {
      const Task& task = tasks_[i];
      if (task.deadline <= bound.deadline) {
        before = std::max(before, task.release + load);
        load -= task.length;
        continue;
      }
      if (task.release + load + task.length > bound.deadline) raised_[i] = std::max(raised_[i], completion_[i]);
      if (before != std::numeric_limits<Cycle>::min() && before + task.length > bound.deadline) {
        raised_[i] = std::max(raised_[i], ends);
      }
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (raised_[i] == tasks_[i].release) continue;
    const Role& role = roles_[tasks_[i].role];
    const bool open = mirrored ? lower_late(role.piece, -raised_[i] - role.offset - role.length)
                               : raise_head(role.piece, raised_[i] - role.offset);
    if (!open) return false;
  }
  return true;
}

// Orders forced pair by pair and the edge finding of every tile, over and
// over until neither moves a window.
// Only the tiles where a window moved are looked at again.
bool RoleSearch::propagate() {
  if (!select() || !chains_hold()) return false;
  for (;;) {
    bool ran = false;
    for (std::size_t tile = 0; tile < tile_roles_.size(); ++tile) {
      if (tile_dirty_[tile] == 0) continue;
      tile_dirty_[tile] = 0;
      ran = true;
      if (!edge_find(tile_roles_[tile], false) || !edge_find(tile_roles_[tile], true)) return false;
    }
    if (!ran) return true;
    if (!settle() || !select()) return false;
  }
}

// The open pair to branch on: of those that overlap at the heads, the one
// whose roomier order leaves the least room, so that a wrong order fails
// soon (ties to the one that overlaps earliest).
std::optional<std::uint32_t> RoleSearch::conflict() const {
  std::optional<std::uint32_t> best;
  Cycle best_room = std::numeric_limits<Cycle>::max();
  Cycle best_at = std::numeric_limits<Cycle>::max();
  for (std::uint32_t pair = 0; pair < pairs_.size(); ++pair) {
    if (order_[pair] != Order::Open) continue;
    const Role& first = roles_[pairs_[pair].first];
    const Role& second = roles_[pairs_[pair].second];
    const Cycle first_start = head_[first.piece] + first.offset;
    const Cycle second_start = head_[second.piece] + second.offset;
    if (first_start >= earliest_end(second) || second_start >= earliest_end(first)) continue;
    const Cycle at = std::max(first_start, second_start);
    Cycle room = std::max(latest_start(second) - earliest_end(first), latest_start(first) - earliest_end(second));
    if (!by_room_) room = 0;
    if (room < best_room || (room == best_room && at < best_at)) {
      best_room = room;
      best_at = at;
      best = pair;
    }
  }
  return best;
}

Answer RoleSearch::descend(std::uint64_t& budget) {
  if (budget == 0) return Answer::OutOfBudget;
  --budget;
  const std::optional<std::uint32_t> pair = conflict();
  if (!pair) return Answer::Found;
  const Role& first = roles_[pairs_[*pair].first];
  const Role& second = roles_[pairs_[*pair].second];
  // The role that may start sooner goes first in the first branch.
  const Cycle first_key = head_[first.piece] + first.offset;
  const Cycle second_key = head_[second.piece] + second.offset;
  bool first_leads =
      first_key != second_key ? first_key < second_key : latest_start(first) <= latest_start(second);
  if (guided_ && !guide_.empty()) first_leads = guide_[first.piece] + first.offset < guide_[second.piece] + second.offset;
  for (const Order order : {first_leads ? Order::FirstThenSecond : Order::SecondThenFirst,
                            first_leads ? Order::SecondThenFirst : Order::FirstThenSecond}) {
    const std::size_t mark = trail_.size();
    if (orient(*pair, order) && propagate()) {
      const Answer answer = descend(budget);
      if (answer != Answer::None) return answer;
    } else {
      forget_moves();
    }
    undo(mark);
  }
  return Answer::None;
}

Answer RoleSearch::decide(Cycle target, std::uint64_t& budget, bool by_room, bool guided) {
  by_room_ = by_room;
  guided_ = guided;
  if (!reset(target)) return Answer::None;
  const Answer answer = descend(budget);
  if (answer == Answer::Found) guide_ = head_;
  return answer;
}

Answer RoleSearch::decide_near(Cycle target, std::uint64_t& budget, std::span<const Cycle> base,
                           std::span<const std::uint8_t> free) {
  by_room_ = true;
  guided_ = true;
  guide_.assign(base.begin(), base.end());
  if (!reset(target)) return Answer::None;
  for (std::uint32_t pair = 0; pair < pairs_.size(); ++pair) {
    const Role& first = roles_[pairs_[pair].first];
    const Role& second = roles_[pairs_[pair].second];
    if (order_[pair] != Order::Open || free[first.piece] != 0 || free[second.piece] != 0) continue;
    const bool first_leads = base[first.piece] + first.offset < base[second.piece] + second.offset;
    if (!orient(pair, first_leads ? Order::FirstThenSecond : Order::SecondThenFirst)) {
      forget_moves();
      return Answer::None;
    }
  }
  if (!propagate()) {
    forget_moves();
    return Answer::None;
  }
  const Answer answer = descend(budget);
  if (answer == Answer::Found) guide_ = head_;
  return answer;
}

bool RoleSearch::windows_hold(Cycle target) { return reset(target); }

}  // namespace velquor::compose
