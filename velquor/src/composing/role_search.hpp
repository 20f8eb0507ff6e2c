#pragma once

// The engine of the composer's exact search. A piece's roles move together
// (every role sits at a fixed offset from the piece's start), so fixing
// which of two roles of a tile comes first adds one difference constraint
// between two starts; the earliest starts that meet every constraint fixed
// so far are a longest path, and once no two roles of a tile overlap at
// those starts they are a schedule. For a target horizon every piece has a
// window of starts: windows shrink as orders are fixed, an order that no
// longer fits its windows is fixed the other way, edge finding on each tile
// moves the windows further, and a window left empty closes the branch.

#include "model.hpp"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

namespace velquor::compose {

using Cycle = std::int64_t;

inline constexpr Cycle NO_FLOOR = std::numeric_limits<Cycle>::min() / 4;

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

class RoleSearch {
 public:
  RoleSearch(const Model& model, std::size_t pair_limit);

  [[nodiscard]] std::size_t pair_count() const noexcept { return pairs_.size(); }

  // Narrows each piece's starts to [earliest, latest] for every target
  // after this (a target's own latest start still applies): a piece held
  // in place has both at its start.
  void limit_starts(std::span<const Cycle> earliest, std::span<const Cycle> latest);

  // `later` starts no sooner than the cycle after every role of `earlier`
  // ends, as a transfer that follows another does.
  void add_order(std::uint32_t earlier, std::uint32_t later) { fixed_.push_back({earlier, later, span_[earlier] + 1, 7}); }

  // Is there a schedule whose horizon is at most `target`? The starts of
  // the one found are left in `starts()`.
  [[nodiscard]] Answer decide(Cycle target, std::uint64_t& budget, bool by_room, bool guided);

  // Orders pairs first as these starts have them, until a schedule is found.
  void guide_by(std::span<const std::uint64_t> starts) {
    guide_.clear();
    for (const std::uint64_t start : starts) guide_.push_back(static_cast<Cycle>(start));
  }
  void guide_by(std::span<const Cycle> starts) { guide_.assign(starts.begin(), starts.end()); }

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
  [[nodiscard]] bool chains_hold() const;
  void build_chains();
  [[nodiscard]] bool propagate();
  [[nodiscard]] bool edge_find(const std::vector<std::uint32_t>& tile, bool mirrored);
  [[nodiscard]] Answer descend(std::uint64_t& budget);

  std::vector<Role> roles_;
  std::vector<Pair> pairs_;
  std::vector<std::vector<std::uint32_t>> tile_roles_;  // per tile with two roles or more
  struct Task {
    Cycle release;
    Cycle deadline;
    Cycle length;
    std::uint32_t role;
  };
  std::vector<Task> tasks_;       // scratch of `edge_find`
  std::vector<Cycle> completion_;  // scratch of `edge_find`
  std::vector<Cycle> raised_;      // scratch of `edge_find`
  bool by_room_ = true;  // branch on the pair with the least room, else on the earliest overlap
  bool guided_ = false;  // each pair tried first in the order of the best schedule found
  std::vector<Cycle> guide_;  // the starts of the best schedule found, if any
  std::vector<Cycle> release_;  // per piece, its natural start
  std::vector<Cycle> cap_;      // per piece, the latest start whatever the target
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

}  // namespace velquor::compose
