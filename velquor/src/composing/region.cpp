// The repair's exact steps: a region of the exchange laid again by the
// exact engine while every other role stays where it stands.

#include "repair.hpp"

#include "draws.hpp"
#include "part.hpp"
#include "role_search.hpp"

#include <algorithm>
#include <limits>

namespace velquor::compose {

namespace {

constexpr std::uint64_t REGION_SEED = 0x4E61C0DEull;
// A step's search gets this many nodes. On an exchange that the exact
// search also takes whole (a few hundred pieces) a region is much of it
// and is searched deeper; on a larger one many shallow steps reach more of
// its busy tiles within the effort. Past this many pairs of roles sharing
// a tile the region is not searched.
constexpr std::uint64_t REGION_NODES = 300;
constexpr std::uint64_t SMALL_REGION_NODES = 1000;
constexpr std::size_t REGION_PAIRS = 8'000;
constexpr std::size_t REGION_FREED = 96;
// A freed piece may move at most this many cycles before where it stood,
// and at least the first: the further, the more held roles join the region.
constexpr std::uint64_t NEAREST_REACH = 100;
constexpr std::uint64_t FURTHEST_REACH = 1000;
// A unit of work: this many roles looked at, or nodes of a region of this
// many pairs.
constexpr std::uint64_t ROLES_PER_UNIT = 256;
constexpr std::uint64_t PAIRS_PER_UNIT = 1024;
constexpr std::uint32_t OUTSIDE = std::numeric_limits<std::uint32_t>::max();

// The units of work of a node, or of building the engine, over this many
// pairs.
std::uint64_t search_cost(std::size_t pairs) { return 1 + pairs / PAIRS_PER_UNIT; }

// The cycles past its start by which a piece's every role has ended, as the
// exact engine counts them.
Cycle span_of(const Model& model, const Piece& piece) {
  Cycle span = piece.words;
  for (const PieceReceiver& receiver : model.receivers_of(piece)) {
    span = std::max(span, Cycle{receiver.mux} + receive_tail(receiver, piece.words));
  }
  return span;
}

// A region as the exact engine takes it: the freed pieces whole, then the
// pieces held in place with only their roles on the tiles the freed ones
// touch. A held piece whose send lies elsewhere sends from a tile of its
// own past the board, where nothing meets it.
struct Region {
  Model model;
  std::vector<std::uint32_t> whole;  // per piece of the region, its piece in the exchange
  std::vector<Cycle> earliest;
  std::vector<Cycle> latest;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> orders;  // (earlier, later), of the region
};

}  // namespace

// One exact step: the pieces `choose` frees may start anywhere from
// `reach` cycles before where they stood to where they all end before the
// horizon; every other role of the tiles they touch is held where it
// stands unless it ends before any freed role there could begin. Returns
// the units of work spent.
std::uint64_t Repair::exact_step(std::uint64_t step) {
  const Model& model = *model_;
  const std::uint64_t last = horizon();
  Draws draws(REGION_SEED ^ (step * 0x9E3779B97F4A7C15ull));
  most_freed_ = REGION_FREED;
  choose_region(draws);
  const auto reach = static_cast<Cycle>(NEAREST_REACH + draws.below(FURTHEST_REACH - NEAREST_REACH + 1));
  if (sub_of_.size() != model.pieces.size()) sub_of_.assign(model.pieces.size(), OUTSIDE);

  Region region;
  std::size_t spare_tile = model.tile_count;
  std::uint64_t looked = 0;
  bool open = true;
  const auto add_piece = [&](std::uint32_t p, Cycle earliest, Cycle latest) {
    sub_of_[p] = static_cast<std::uint32_t>(region.whole.size());
    region.whole.push_back(p);
    region.earliest.push_back(earliest);
    region.latest.push_back(latest);
  };
  // The freed pieces, with the windows that the held pieces they follow
  // and that follow them leave.
  for (std::size_t k = 0; k < freed_.size(); ++k) {
    const std::uint32_t p = freed_[k];
    const Piece& piece = model.pieces[p];
    const Cycle span = span_of(model, piece);
    Cycle earliest = std::max<Cycle>(piece.natural_start, static_cast<Cycle>(starts_[p]) - reach);
    // The pieces of the tile that ends the exchange must end before it;
    // another piece may stay on the last cycle if it ends there now.
    const bool stays = k >= critical_ && end_of(p) == last;
    Cycle latest = static_cast<Cycle>(last) - (stays ? 0 : 1) - span;
    for (const std::uint32_t before : model.after_of(piece.transfer)) {
      for (std::uint32_t q = model.first_piece[before]; q < model.first_piece[before + 1]; ++q) {
        if (is_freed_[q] == 0) earliest = std::max<Cycle>(earliest, std::max<Cycle>(static_cast<Cycle>(end_of(q)) + 1, 7));
      }
    }
    if (!first_follower_.empty()) {
      for (std::uint32_t f = first_follower_[piece.transfer]; f < first_follower_[piece.transfer + 1]; ++f) {
        for (std::uint32_t q = model.first_piece[followers_[f]]; q < model.first_piece[followers_[f] + 1]; ++q) {
          if (is_freed_[q] == 0) latest = std::min(latest, static_cast<Cycle>(starts_[q]) - span - 1);
        }
      }
    }
    open = open && earliest <= latest;
    append_part(region.model, model, piece, true, [](std::uint32_t) { return true; }, spare_tile);
    add_piece(p, earliest, latest);
  }
  for (const std::uint32_t p : freed_) {
    for (const std::uint32_t before : model.after_of(model.pieces[p].transfer)) {
      for (std::uint32_t q = model.first_piece[before]; q < model.first_piece[before + 1]; ++q) {
        if (is_freed_[q] != 0) region.orders.emplace_back(sub_of_[q], sub_of_[p]);
      }
    }
  }
  // Where on each touched tile a freed role could begin at the earliest.
  if (low_.size() != model.tile_count) low_.assign(model.tile_count, std::numeric_limits<Cycle>::max());
  for (std::size_t k = 0; k < freed_.size(); ++k) {
    const Piece& piece = model.pieces[freed_[k]];
    low_[piece.sender] = std::min(low_[piece.sender], region.earliest[k]);
    for (const PieceReceiver& receiver : model.receivers_of(piece)) {
      low_[receiver.tile] = std::min(low_[receiver.tile], region.earliest[k] + receiver.mux + 1);
    }
  }
  // The held roles that a freed role could meet, by piece.
  // Every two of them on a tile, and every held one with a freed one, are
  // a pair the engine walks: past a limit the region is too large to search.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> held;  // (piece, participant)
  std::size_t pairs = 0;
  for (std::size_t t = 0; t < tiles_.size() && open; ++t) {
    const std::uint16_t tile = tiles_[t];
    std::size_t here = 0;
    for (std::uint32_t r = first_role_[tile]; r < first_role_[tile + 1]; ++r) {
      ++looked;
      if (is_freed_[roles_[r].piece] == 0) {
        const Hold h = hold(roles_[r]);
        if (static_cast<Cycle>(h.begin + h.length) <= low_[tile]) continue;
        held.emplace_back(roles_[r].piece, roles_[r].participant);
      }
      ++here;
    }
    pairs += here * (here - 1) / 2;
    open = pairs <= REGION_PAIRS;
  }
  std::ranges::sort(held);
  for (std::size_t k = 0; k < held.size() && open;) {
    const std::uint32_t p = held[k].first;
    const bool send = held[k].second == 0;
    k += send ? 1 : 0;
    // The held receivers of the piece come next, in order.
    append_part(region.model, model, model.pieces[p], send, [&](std::uint32_t i) {
      if (k == held.size() || held[k].first != p || held[k].second != i + 1) return false;
      ++k;
      return true;
    }, spare_tile);
    // Spare tiles are numbered as tiles are.
    open = spare_tile < std::numeric_limits<std::uint16_t>::max();
    const auto start = static_cast<Cycle>(starts_[p]);
    add_piece(p, start, start);
  }
  region.model.tile_count = spare_tile;

  std::uint64_t units = looked / ROLES_PER_UNIT + 1;
  if (open) {
    // Building the engine merges the tiles of every pair's two pieces.
    const std::size_t roles = region.model.pieces.size() + region.model.receivers.size();
    units += 4 * search_cost(pairs * roles / region.model.pieces.size());
    RoleSearch search(region.model, REGION_PAIRS);
    if (search.pair_count() <= REGION_PAIRS) {
      search.limit_starts(region.earliest, region.latest);
      for (const auto& [earlier, later] : region.orders) search.add_order(earlier, later);
      std::vector<Cycle> guide(region.whole.size());
      for (std::size_t k = 0; k < guide.size(); ++k) guide[k] = static_cast<Cycle>(starts_[region.whole[k]]);
      search.guide_by(std::span<const Cycle>(guide));
      const std::uint64_t nodes = small_ ? SMALL_REGION_NODES : REGION_NODES;
      std::uint64_t budget = nodes;
      const Answer answer = search.decide(static_cast<Cycle>(last), budget, step % 2 == 0, true);
      units += (nodes - budget) * search_cost(search.pair_count());
      if (answer == Answer::Found) {
        for (std::size_t k = 0; k < freed_.size(); ++k) set_start(freed_[k], static_cast<std::uint64_t>(search.starts()[k]));
        for (const std::uint32_t piece : freed_) is_freed_[piece] = 0;
        units += relay_tiles() / ROLES_PER_UNIT;
        score_.horizon = horizon();
        score_.at_horizon = count_at(score_.horizon);
        if (score_.horizon < best_.horizon) {
          best_.starts = starts_;
          best_.horizon = score_.horizon;
        }
      }
    }
  }
  for (const std::uint32_t p : region.whole) sub_of_[p] = OUTSIDE;
  for (const std::uint16_t tile : tiles_) low_[tile] = std::numeric_limits<Cycle>::max();
  end_step();
  return units;
}

// The region of a step: the last roles of the tile whose role ends the
// exchange, then the roles that end within a drawn window before the end on
// every tile those pieces touch, and within a third of it on the tiles
// those touch, so that the neighbours that feed the tile's receives may
// move with it.
void Repair::choose_region(Draws& draws) {
  const std::uint64_t last = horizon();
  const std::uint16_t tile = ending_tile(draws);
  free_last(tile, 4 + draws.below(12));
  critical_ = freed_.size();
  const std::size_t first_ring = tiles_.size();
  const std::uint64_t window = 200 + draws.below(800);
  for (std::size_t t = 0; t < first_ring; ++t) free_after(tiles_[t], last - std::min(last, window));
  const std::size_t second_ring = tiles_.size();
  const std::uint64_t nearer = window / 3;
  for (std::size_t t = first_ring; t < second_ring; ++t) free_after(tiles_[t], last - std::min(last, nearer));
}

// Frees the pieces of every role of `tile` that ends after `cycle`.
void Repair::free_after(std::uint16_t tile, std::uint64_t cycle) {
  for (std::uint32_t r = first_role_[tile]; r < first_role_[tile + 1]; ++r) {
    const Hold h = hold(roles_[r]);
    if (h.begin + h.length > cycle) add_free(roles_[r].piece);
  }
}

std::uint64_t Repair::run_exact(std::uint64_t work, std::uint64_t bound) {
  std::uint64_t spent = 0;
  while (spent < work && score_.horizon > bound) spent += exact_step(exact_steps_++);
  return spent;
}

}  // namespace velquor::compose
