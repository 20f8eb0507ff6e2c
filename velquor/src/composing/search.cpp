#include "search.hpp"

#include <algorithm>
#include <limits>
#include <span>
#include <vector>

namespace velquor::compose {

namespace {

using Cycle = std::int64_t;

constexpr Cycle NO_FLOOR = std::numeric_limits<Cycle>::min() / 4;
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

// A role as the search sees it: the cycles [start + offset, start + offset
// + length) of its tile, and never ending before `floor` (a send holds its
// tile to cycle 7 whatever its start).
struct Role {
  std::uint32_t piece = 0;
  Cycle offset = 0;
  Cycle length = 0;
  Cycle floor = NO_FLOOR;
};

// Two roles of one tile, `first` < `second`.
struct Pair {
  std::uint32_t first = 0;
  std::uint32_t second = 0;
};

// start[to] >= max(start[from] + weight, floor).
struct Arc {
  std::uint32_t from = 0;
  std::uint32_t to = 0;
  Cycle weight = 0;
  Cycle floor = NO_FLOOR;
};

enum class Order : std::uint8_t { Open, FirstThenSecond, SecondThenFirst };
enum class Answer : std::uint8_t { Found, None, OutOfBudget };

class Search {
 public:
  Search(const Model& model, std::size_t pair_limit, bool edge_finding);

  [[nodiscard]] std::size_t pair_count() const noexcept { return pairs_.size(); }

  // Is there a schedule whose horizon is at most `target`? The starts of
  // the one found are left in `starts()`.
  [[nodiscard]] Answer decide(Cycle target, std::uint64_t& budget, bool by_room, bool guided);

  // Orders pairs first as these starts have them, until a schedule is found.
  void guide_by(std::span<const std::uint64_t> starts) {
    guide_.clear();
    for (const std::uint64_t start : starts) guide_.push_back(static_cast<Cycle>(start));
  }

  // `decide` with every pair of roles that no piece of `free` plays kept
  // in the order `base` gives it: a small search around a schedule.
  [[nodiscard]] Answer decide_near(Cycle target, std::uint64_t& budget, std::span<const Cycle> base,
                                   std::span<const std::uint8_t> free);

  // Do the windows of `target`, with the orders they force, stay open?
  [[nodiscard]] bool windows_hold(Cycle target);

  [[nodiscard]] const std::vector<Cycle>& starts() const noexcept { return head_; }

 private:
  enum class Kind : std::uint8_t { Head, Late, Orient, AddArc };
  struct Change {
    Kind kind;
    std::uint32_t index;
    Cycle old;
  };

  bool reset(Cycle target);
  bool settle();
  bool select();
  bool orient(std::uint32_t pair, Order order);
  bool raise_head(std::uint32_t piece, Cycle value);
  bool lower_late(std::uint32_t piece, Cycle value);
  void add_arc(const Arc& arc);
  void undo(std::size_t mark);
  void moved(std::uint32_t piece);
  void forget_moves();
  [[nodiscard]] Cycle earliest_end(const Role& role) const noexcept;
  [[nodiscard]] Cycle latest_start(const Role& role) const noexcept;
  [[nodiscard]] bool fits(const Role& before, const Role& after) const noexcept;
  [[nodiscard]] std::optional<std::uint32_t> conflict() const;
  [[nodiscard]] bool tiles_hold();
  [[nodiscard]] bool chains_hold() const;
  void build_chains();
  [[nodiscard]] bool propagate();
  [[nodiscard]] bool edge_find(const std::vector<std::uint32_t>& tile, bool mirrored);
  [[nodiscard]] Answer descend(std::uint64_t& budget);

  std::vector<Role> roles_;
  std::vector<Pair> pairs_;
  std::vector<std::vector<std::uint32_t>> tile_roles_;  // per tile with two roles or more
  struct Job {
    Cycle release;
    Cycle deadline;
    Cycle length;
  };
  std::vector<Job> jobs_;   // scratch of `tiles_hold`
  std::vector<Job> ready_;  // scratch of `tiles_hold`
  struct Task {
    Cycle release;
    Cycle deadline;
    Cycle length;
    std::uint32_t role;
  };
  std::vector<Task> tasks_;       // scratch of `edge_find`
  std::vector<Cycle> completion_;  // scratch of `edge_find`
  std::vector<Cycle> raised_;      // scratch of `edge_find`
  bool edge_finding_ = false;
  bool by_room_ = true;  // branch on the pair with the least room, else on the earliest overlap
  bool guided_ = false;  // each pair tried first in the order of the best schedule found
  std::vector<Cycle> guide_;  // the starts of the best schedule found, if any
  std::vector<Cycle> release_;  // per piece, its natural start
  std::vector<Cycle> span_;     // per piece, its end past its start
  std::vector<Arc> fixed_;      // `after`

  std::vector<Cycle> head_;  // earliest start per piece
  std::vector<Cycle> late_;  // latest start per piece
  std::vector<Order> order_;
  std::vector<Arc> arcs_;
  std::vector<std::vector<std::uint32_t>> out_;  // arcs by `from`
  std::vector<std::vector<std::uint32_t>> in_;   // arcs by `to`
  std::vector<Change> trail_;
  std::vector<std::uint32_t> forward_;
  std::vector<std::uint32_t> backward_;
  std::vector<std::uint8_t> queued_forward_;
  std::vector<std::uint8_t> queued_backward_;
  // What moved since the last fixpoint: the pieces whose pairs `select`
  // must look at again, the tiles whose edge finding must run again.
  std::vector<std::vector<std::uint32_t>> piece_pairs_;  // per piece, the pairs of its roles
  std::vector<std::vector<std::uint32_t>> piece_tiles_;  // per piece, its tiles (into `tile_roles_`)
  std::vector<std::uint32_t> moved_;
  std::vector<std::uint8_t> moved_flag_;
  std::vector<std::uint8_t> tile_dirty_;
  // Per tile, the least gap between the starts of each of its pieces and
  // of the piece next to it in the tile's order, either way.
  struct Chain {
    std::vector<std::uint32_t> pieces;
    std::vector<Cycle> to_next;    // the least gap to the piece after it
    std::vector<Cycle> from_last;  // the least gap from the piece before it
    Cycle to_next_sum = 0;
    Cycle from_last_sum = 0;
  };
  std::vector<Chain> chains_;
};

Search::Search(const Model& model, std::size_t pair_limit, bool edge_finding) : edge_finding_(edge_finding) {
  const std::size_t pieces = model.pieces.size();
  release_.assign(pieces, 0);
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
    for (const std::size_t before : model.transfers[index].after) {
      for (std::uint32_t p = model.first_piece[before]; p < model.first_piece[before + 1]; ++p) {
        for (std::uint32_t q = model.first_piece[index]; q < model.first_piece[index + 1]; ++q) {
          fixed_.push_back({p, q, span_[p] + 1, 7});
        }
      }
    }
  }
  build_chains();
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
void Search::build_chains() {
  const std::size_t tiles = tile_roles_.size();
  std::vector<std::vector<std::int64_t>> role_on(release_.size(), std::vector<std::int64_t>(tiles, -1));
  for (std::size_t tile = 0; tile < tiles; ++tile) {
    for (const std::uint32_t index : tile_roles_[tile]) role_on[roles_[index].piece][tile] = index;
  }
  const auto gap = [&](std::int64_t before, std::int64_t after) {
    const Role& a = roles_[static_cast<std::size_t>(before)];
    const Role& b = roles_[static_cast<std::size_t>(after)];
    return a.offset + a.length - b.offset;
  };
  chains_.assign(tiles, Chain{});
  for (std::size_t tile = 0; tile < tiles; ++tile) {
    Chain& chain = chains_[tile];
    const std::size_t n = tile_roles_[tile].size();
    for (const std::uint32_t index : tile_roles_[tile]) chain.pieces.push_back(roles_[index].piece);
    chain.to_next.assign(n, std::numeric_limits<Cycle>::max());
    chain.from_last.assign(n, std::numeric_limits<Cycle>::max());
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = 0; j < n; ++j) {
        if (i == j) continue;
        const std::vector<std::int64_t>& a = role_on[chain.pieces[i]];
        const std::vector<std::int64_t>& b = role_on[chain.pieces[j]];
        const Cycle here = gap(a[tile], b[tile]);
        Cycle least = here;
        for (std::size_t other = 0; other < tiles; ++other) {
          if (other == tile || a[other] < 0 || b[other] < 0) continue;
          if (here + gap(b[other], a[other]) > 0) least = std::max(least, gap(a[other], b[other]));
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
bool Search::chains_hold() const {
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

void Search::moved(std::uint32_t piece) {
  for (const std::uint32_t tile : piece_tiles_[piece]) tile_dirty_[tile] = 1;
  if (moved_flag_[piece] != 0) return;
  moved_flag_[piece] = 1;
  moved_.push_back(piece);
}

// After a failure the state goes back to a fixpoint: nothing is pending.
void Search::forget_moves() {
  for (const std::uint32_t piece : moved_) moved_flag_[piece] = 0;
  moved_.clear();
  std::ranges::fill(tile_dirty_, std::uint8_t{0});
}

Cycle Search::earliest_end(const Role& role) const noexcept {
  return std::max(head_[role.piece] + role.offset + role.length, role.floor);
}

Cycle Search::latest_start(const Role& role) const noexcept { return late_[role.piece] + role.offset; }

bool Search::fits(const Role& before, const Role& after) const noexcept {
  return earliest_end(before) <= latest_start(after);
}

bool Search::raise_head(std::uint32_t piece, Cycle value) {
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

bool Search::lower_late(std::uint32_t piece, Cycle value) {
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

void Search::add_arc(const Arc& arc) {
  trail_.push_back({Kind::AddArc, 0, 0});
  const auto index = static_cast<std::uint32_t>(arcs_.size());
  arcs_.push_back(arc);
  out_[arc.from].push_back(index);
  in_[arc.to].push_back(index);
}

// Heads forward and latest starts backward along every arc, to a fixpoint.
// A window left empty fails; so does a cycle of arcs that adds up to more
// than nothing, since it raises its heads round after round past any window.
bool Search::settle() {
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

bool Search::orient(std::uint32_t pair, Order order) {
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
bool Search::select() {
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

void Search::undo(std::size_t mark) {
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

bool Search::reset(Cycle target) {
  trail_.clear();
  arcs_.clear();
  for (auto& list : out_) list.clear();
  for (auto& list : in_) list.clear();
  order_.assign(pairs_.size(), Order::Open);
  forget_moves();
  for (std::uint32_t p = 0; p < head_.size(); ++p) moved(p);
  for (std::size_t p = 0; p < head_.size(); ++p) {
    head_[p] = release_[p];
    late_[p] = target - span_[p];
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

// Each tile alone, its roles free to be cut: they must fit between their
// earliest starts and latest ends. Earliest deadline first, cutting a role
// when another is released, meets every deadline that any order meets.
bool Search::tiles_hold() {
  const auto later_deadline = [](const Job& a, const Job& b) { return a.deadline > b.deadline; };
  for (const std::vector<std::uint32_t>& tile : tile_roles_) {
    jobs_.clear();
    for (const std::uint32_t index : tile) {
      const Role& role = roles_[index];
      jobs_.push_back({head_[role.piece] + role.offset, late_[role.piece] + role.offset + role.length, role.length});
    }
    std::ranges::sort(jobs_, {}, &Job::release);
    ready_.clear();
    Cycle now = jobs_.front().release;
    std::size_t next = 0;
    while (next < jobs_.size() || !ready_.empty()) {
      if (ready_.empty()) now = std::max(now, jobs_[next].release);
      while (next < jobs_.size() && jobs_[next].release <= now) {
        ready_.push_back(jobs_[next++]);
        std::ranges::push_heap(ready_, later_deadline);
      }
      Job& top = ready_.front();
      const Cycle until = next < jobs_.size() ? jobs_[next].release : std::numeric_limits<Cycle>::max();
      const Cycle run = std::min(top.length, until - now);
      now += run;
      top.length -= run;
      if (top.length == 0) {
        if (now > top.deadline) return false;
        std::ranges::pop_heap(ready_, later_deadline);
        ready_.pop_back();
      }
    }
  }
  return true;
}

// Edge finding on one tile (the roles as jobs that cannot be cut, each
// between its earliest start and latest end): a role that cannot come
// before every role of a set ending by some deadline, nor run among them,
// comes after all of them, so it starts no sooner than they can all end.
// Mirrored (time reversed), the same rule lowers latest ends.
bool Search::edge_find(const std::vector<std::uint32_t>& tile, bool mirrored) {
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
// Only the tiles where a window moved are looked at again; the overload
// check of edge finding is the same as `tiles_hold`.
bool Search::propagate() {
  if (!select() || !chains_hold()) return false;
  if (!edge_finding_) return tiles_hold();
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
std::optional<std::uint32_t> Search::conflict() const {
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

Answer Search::descend(std::uint64_t& budget) {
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

Answer Search::decide(Cycle target, std::uint64_t& budget, bool by_room, bool guided) {
  by_room_ = by_room;
  guided_ = guided;
  if (!reset(target)) return Answer::None;
  const Answer answer = descend(budget);
  if (answer == Answer::Found) guide_ = head_;
  return answer;
}

Answer Search::decide_near(Cycle target, std::uint64_t& budget, std::span<const Cycle> base,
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

bool Search::windows_hold(Cycle target) { return reset(target); }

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
void improve_near(const Model& model, Search& search, const Schedule& incumbent, SearchOutcome& outcome,
                  std::uint64_t best, std::uint64_t budget) {
  const std::size_t pieces = model.pieces.size();
  const std::size_t free_count = std::clamp<std::size_t>(pieces / 4, 2, NEAR_PIECES);
  std::vector<std::uint8_t> free(pieces, 0);
  const std::vector<std::uint64_t>& first = outcome.better ? outcome.better->starts : incumbent.starts;
  std::vector<Cycle> base(first.begin(), first.end());
  std::uint64_t state = 0x9E3779B97F4A7C15ull ^ pieces;
  const auto draw = [&](std::size_t n) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<std::size_t>((z ^ (z >> 31)) % n);
  };
  while (budget > 0) {
    std::ranges::fill(free, std::uint8_t{0});
    std::size_t last = 0;
    for (std::size_t p = 0; p < pieces; ++p) {
      if (piece_end(model, model.pieces[p], static_cast<std::uint64_t>(base[p])) == best) {
        last = p;
      }
    }
    free[last] = 1;
    for (std::size_t k = 1; k < free_count; ++k) free[draw(pieces)] = 1;
    // Every search counts one node at least, even one its windows refuse.
    const std::uint64_t given = std::min<std::uint64_t>(NEAR_BUDGET, budget);
    std::uint64_t left = given;
    const Answer answer = search.decide_near(static_cast<Cycle>(best) - 1, left, base, free);
    budget -= std::min(budget, std::max<std::uint64_t>(given - left, 1));
    if (answer != Answer::Found) continue;
    const std::vector<Cycle>& starts = search.starts();
    base = starts;
    Schedule schedule{.starts = std::vector<std::uint64_t>(starts.begin(), starts.end()),
                      .horizon = horizon_of(model, starts)};
    best = schedule.horizon;
    outcome.better = std::move(schedule);
  }
}

}  // namespace

SearchOutcome search_optimum(const Model& model, const Schedule& incumbent, std::uint64_t bound,
                             std::uint64_t node_budget) {
  SearchOutcome outcome{.better = std::nullopt, .proven = incumbent.horizon <= bound, .bound = bound, .nodes = 0};
  if (outcome.proven || model.pieces.size() > SEARCH_PIECES) return outcome;
  Search search(model, SEARCH_PAIRS, true);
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
    improve_near(model, search, incumbent, outcome, best, near);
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
  // Edge finding at every size: it is what sees that a tile forwarding to
  // two followers sends one after the other, down a whole tree.
  Search search(model, WINDOW_PAIRS, true);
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
