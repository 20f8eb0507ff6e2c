/*
 * Traces a reported bound back to what produced it. bound_witness first compares the value with
 * the recorded steps, latest first, and a value above them is put down to a search without
 * recomputing anything. Other values go through tile_load, piece_or_path and tile_with_windows in
 * turn, and the first to answer wins. They match by equality, so their arithmetic must agree with
 * that of the code that computed the bound.
 */
#include "witness.hpp"

#include "constraints.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

namespace velquor::compose {

namespace {

using Bounded = TileRole;

// A sender is busy for its words plus one cycle, a receiver for its receive tail, and the bound is
// the sum less one. A tile that sends 10 words and then 5 has load 11 + 6 = 17 and bound 16; the
// witness reports load 15 and 2 roles, the one cycle per role taken out.
std::optional<BoundWitness> tile_load(const Model& model, std::uint64_t value) {
  std::vector<std::uint64_t> load(model.tile_count, 0);
  std::vector<std::uint32_t> roles(model.tile_count, 0);
  for (const Piece& piece : model.pieces) {
    load[piece.sender] += piece.words + 1;
    ++roles[piece.sender];
    for (const PieceReceiver& receiver : model.receivers_of(piece)) {
      load[receiver.tile] += receive_tail(receiver, piece.words);
      ++roles[receiver.tile];
    }
  }
  for (std::size_t tile = 0; tile < model.tile_count; ++tile) {
    // A tile without roles has load 0, and subtracting one from that would wrap, so it is skipped
    // first.
    if (load[tile] == 0 || load[tile] - 1 != value) continue;
    return BoundWitness{.kind = WitnessKind::Tile,
                        .value = static_cast<std::uint32_t>(value),
                        .tile = static_cast<std::uint16_t>(tile),
                        .load = static_cast<std::uint32_t>(load[tile] - roles[tile]),
                        .roles = roles[tile]};
  }
  return std::nullopt;
}

// Each transfer's longest `after` path as the load bound finds it, with the
// transfer before it on the path (none where the path starts, with the
// piece that ends it alone); the first transfer whose path reaches `value`.
std::optional<BoundWitness> piece_or_path(const Model& model, std::span<const std::uint32_t> order,
                                          std::uint64_t value) {
  constexpr auto NONE = std::uint32_t(-1);
  std::vector<std::uint64_t> chain(model.transfers.size(), 0);
  std::vector<std::uint32_t> before_of(model.transfers.size(), NONE);
  std::vector<std::uint32_t> alone_piece(model.transfers.size(), 0);
  // `order` puts a transfer behind those it waits for, so chain[before] is final when it is read
  // here.
  for (const std::uint32_t index : order) {
    std::uint64_t release = 0;
    std::uint32_t released_by = NONE;
    for (const std::uint32_t before : model.after_of(index)) {
      // The strict comparison keeps the first listed of several predecessors that end equally
      // late.
      if (chain[before] + 1 > release) {
        release = chain[before] + 1;
        released_by = before;
      }
    }
    for (std::uint32_t p = model.first_piece[index]; p < model.first_piece[index + 1]; ++p) {
      const Piece& piece = model.pieces[p];
      // Starting at 0 keeps the span from going negative, so the cast to unsigned below cannot
      // wrap.
      std::int64_t span = 0;
      for (const PieceReceiver& receiver : model.receivers_of(piece)) {
        span = std::max<std::int64_t>(span, receiver.mux + static_cast<std::int64_t>(receive_tail(receiver, piece.words)));
      }
      const std::uint64_t alone = piece_end(model, piece, piece.natural_start);
      const std::uint64_t chained = release > 0 ? release + static_cast<std::uint64_t>(span) : 0;
      // A tie goes to the piece alone, which gives the simpler witness. With alone 30 and chained
      // 42 the path is recorded; a later piece with alone 42 changes nothing, since it does not
      // exceed the chain already held.
      if (alone > chain[index] && alone >= chained) {
        chain[index] = alone;
        before_of[index] = NONE;
        alone_piece[index] = p - model.first_piece[index];
      } else if (chained > chain[index] && chained > alone) {
        chain[index] = chained;
        before_of[index] = released_by;
      }
    }
  }
  for (std::size_t t = 0; t < model.transfers.size(); ++t) {
    if (chain[t] != value) continue;
    BoundWitness witness{.value = static_cast<std::uint32_t>(value)};
    if (before_of[t] == NONE) {
      witness.kind = WitnessKind::Piece;
      witness.transfers = {t};
      witness.piece = alone_piece[t];
      return witness;
    }
    witness.kind = WitnessKind::AfterPath;
    // The links run from the last transfer back to the first, so the path is collected backwards
    // and then reversed.
    for (std::uint32_t at = static_cast<std::uint32_t>(t); at != NONE; at = before_of[at]) witness.transfers.push_back(at);
    std::ranges::reverse(witness.transfers);
    return witness;
  }
  return std::nullopt;
}

// The set that makes a tile's bound: the roles with a tail of at least
// `tail` and a head of at least h, for the h that gives the most; their
// earliest head, their cycles and their least tail sum to the bound.
BoundWitness tile_set(std::vector<Bounded> roles, std::int64_t tail) {
  std::erase_if(roles, [&](const Bounded& role) { return role.tail < tail; });
  std::ranges::sort(roles, std::greater<>{}, &Bounded::head);
  BoundWitness witness{.kind = WitnessKind::Tile};
  std::int64_t load = 0;
  std::int64_t best = std::numeric_limits<std::int64_t>::min();
  // Heads fall along the sorted list, so roles[k].head is the least head of the roles added so
  // far. With tail 2 and roles of head 8, length 3 and head 5, length 4, the sums are 8 + 3 + 2 =
  // 13 and 5 + 7 + 2 = 14; the second wins with head 5, load 7 - 2 = 5, 2 roles and ahead 3.
  for (std::size_t k = 0; k < roles.size(); ++k) {
    load += roles[k].length;
    // Roles with equal heads belong to the same set, so the sum is judged only once the last of
    // them is in.
    if (k + 1 < roles.size() && roles[k + 1].head == roles[k].head) continue;
    if (roles[k].head + load + tail <= best) continue;
    best = roles[k].head + load + tail;
    witness.head = static_cast<std::uint32_t>(roles[k].head);
    witness.load = static_cast<std::uint32_t>(load) - static_cast<std::uint32_t>(k + 1);
    witness.roles = static_cast<std::uint32_t>(k + 1);
  }
  witness.ahead = static_cast<std::uint32_t>(tail + 1);
  witness.value = static_cast<std::uint32_t>(best);
  return witness;
}

// The lowest tile whose bound with heads and tails is `value`. Only tiles
// whose latest head, cycles and longest tail together reach `value` can
// give it, and only their roles are gathered.
std::optional<BoundWitness> tile_with_windows(const Model& model, std::span<const std::uint32_t> order,
                                              std::uint64_t value) {
  const Windows windows = piece_windows(model, order);
  std::vector<Bounded> reach(model.tile_count, Bounded{0, 0, std::numeric_limits<std::int64_t>::min()});
  visit_roles(model, windows, [&](std::uint16_t tile, const Bounded& role) {
    reach[tile] = {std::max(reach[tile].head, role.head), reach[tile].length + role.length,
                   std::max(reach[tile].tail, role.tail)};
  });
  std::vector<std::vector<Bounded>> roles(model.tile_count);
  const auto target = static_cast<std::int64_t>(value);
  // No set of roles can exceed the latest head, all cycles and the longest tail added up, so this
  // filter drops no tile that could match. It may let through tiles that do not, which the exact
  // bound below sorts out.
  const auto reaches = [&](std::size_t tile) {
    return reach[tile].length > 0 && reach[tile].head + reach[tile].length + reach[tile].tail >= target;
  };
  visit_roles(model, windows, [&](std::uint16_t tile, const Bounded& role) {
    if (reaches(tile)) roles[tile].push_back(role);
  });
  for (std::size_t tile = 0; tile < model.tile_count; ++tile) {
    if (roles[tile].empty()) continue;
    const auto [bound, tail] = one_tile_bound(roles[tile]);
    if (bound != target) continue;
    BoundWitness witness = tile_set(std::move(roles[tile]), tail);
    witness.tile = static_cast<std::uint16_t>(tile);
    return witness;
  }
  return std::nullopt;
}

}  // namespace

BoundWitness bound_witness(const Model& model, std::span<const std::uint32_t> order, const BoundSteps& steps,
                           std::uint64_t value) {
  const auto value32 = static_cast<std::uint32_t>(value);
  if (model.pieces.empty()) return {};
  // Must come before the exact search test, as both values lie above the window bound. With first
  // 100, window 104 and near 107, the value 107 names the neighbourhood, 110 the exact search, 103
  // the window search, and 100 is recomputed. `refused` is the horizon one below the value.
  if (value > steps.window && value == steps.near.bound) {
    return {.kind = WitnessKind::Neighbourhood,
            .value = value32,
            .tile = steps.near.tile,
            .transfers = std::vector<std::size_t>(steps.near.transfers.begin(), steps.near.transfers.end()),
            .refused = value32 - 1,
            .tiles = steps.near.tiles};
  }
  if (value > steps.window) return {.kind = WitnessKind::ExactSearch, .value = value32, .refused = value32 - 1};
  if (value > steps.first) return {.kind = WitnessKind::WindowSearch, .value = value32, .refused = value32 - 1};
  if (auto found = tile_load(model, value)) return *found;
  if (auto found = piece_or_path(model, order, value)) return *found;
  if (auto found = tile_with_windows(model, order, value)) return *found;
  return {.kind = WitnessKind::None, .value = value32};
}

}  // namespace velquor::compose
