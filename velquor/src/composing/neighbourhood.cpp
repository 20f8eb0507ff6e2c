#include "neighbourhood.hpp"

#include "part.hpp"
#include "role_search.hpp"
#include "search.hpp"

#include <algorithm>
#include <limits>

namespace velquor::compose {

namespace {

// The busiest tiles whose neighbourhoods are tried.
constexpr std::size_t CENTRES = 2;
// A neighbourhood past these sizes is not searched: the engine's every node
// walks its pairs.
constexpr std::size_t PART_PIECES = SEARCH_PIECES;
constexpr std::size_t PART_PAIRS = 20'000;
constexpr std::uint32_t OUTSIDE = std::numeric_limits<std::uint32_t>::max();

struct Part {
  Model model;
  std::vector<std::uint32_t> whole;  // per piece of the part, its piece in the exchange
  std::vector<std::int64_t> earliest;
  std::vector<std::uint16_t> tiles;
};

// The tiles of `centre`'s neighbourhood: the centre, then every tile that
// plays a role in a piece the centre plays one in, by number.
std::vector<std::uint16_t> neighbourhood_of(const Model& model, std::uint16_t centre) {
  std::vector<std::uint8_t> in(model.tile_count, 0);
  in[centre] = 1;
  for (const Piece& piece : model.pieces) {
    const auto receivers = model.receivers_of(piece);
    const bool touches = piece.sender == centre ||
                         std::ranges::any_of(receivers, [&](const PieceReceiver& r) { return r.tile == centre; });
    if (!touches) continue;
    in[piece.sender] = 1;
    for (const PieceReceiver& receiver : receivers) in[receiver.tile] = 1;
  }
  std::vector<std::uint16_t> tiles{centre};
  for (std::size_t tile = 0; tile < model.tile_count; ++tile) {
    if (in[tile] != 0 && tile != centre) tiles.push_back(static_cast<std::uint16_t>(tile));
  }
  return tiles;
}

// Every piece with a role on the tiles, with only those roles; each starts
// no sooner than the whole exchange lets it. Empty past `PART_PIECES`
// pieces: the engine would not search it.
Part part_on(const Model& model, const Windows& windows, std::vector<std::uint16_t> tiles) {
  std::vector<std::uint8_t> in(model.tile_count, 0);
  for (const std::uint16_t tile : tiles) in[tile] = 1;
  Part part{.model = {}, .whole = {}, .earliest = {}, .tiles = std::move(tiles)};
  std::size_t spare = model.tile_count;
  for (std::uint32_t p = 0; p < model.pieces.size(); ++p) {
    const Piece& piece = model.pieces[p];
    const auto receivers = model.receivers_of(piece);
    const bool touches = in[piece.sender] != 0 ||
                         std::ranges::any_of(receivers, [&](const PieceReceiver& r) { return in[r.tile] != 0; });
    if (!touches) continue;
    append_part(part.model, model, piece, in[piece.sender] != 0,
                [&](std::uint32_t i) { return in[receivers[i].tile] != 0; }, spare);
    part.whole.push_back(p);
    part.earliest.push_back(windows.head[p]);
    if (part.whole.size() > PART_PIECES || spare >= std::numeric_limits<std::uint16_t>::max()) return {};
  }
  part.model.tile_count = spare;
  return part;
}

// The least horizon of the part that the engine cannot refuse within
// `budget` nodes, from `bound` up; each refusal raises it by one. Spends
// from `budget`.
std::uint64_t refuse_upward(const Model& model, const Part& part, std::uint64_t bound, std::uint64_t incumbent,
                            std::uint64_t& budget) {
  RoleSearch search(part.model, PART_PAIRS);
  if (search.pair_count() > PART_PAIRS) return bound;
  search.limit_starts(part.earliest, std::vector<std::int64_t>(part.whole.size(), std::numeric_limits<std::int64_t>::max()));
  // A follower starts after what it follows ends, where both are kept.
  std::vector<std::uint32_t> index(model.pieces.size(), OUTSIDE);
  for (std::uint32_t k = 0; k < part.whole.size(); ++k) index[part.whole[k]] = k;
  for (std::uint32_t k = 0; k < part.whole.size(); ++k) {
    for (const std::uint32_t before : model.after_of(model.pieces[part.whole[k]].transfer)) {
      for (std::uint32_t q = model.first_piece[before]; q < model.first_piece[before + 1]; ++q) {
        if (index[q] != OUTSIDE) search.add_order(index[q], k);
      }
    }
  }
  while (bound < incumbent && budget > 0) {
    if (search.decide(static_cast<Cycle>(bound), budget, true, false) != Answer::None) break;
    ++bound;
  }
  return bound;
}

}  // namespace

NeighbourhoodBound neighbourhood_bound(const Model& model, const Windows& windows, std::uint64_t bound,
                                       std::uint64_t incumbent, std::uint64_t& work) {
  NeighbourhoodBound best;
  if (bound >= incumbent || work == 0) return best;
  const std::vector<std::uint64_t> load = tile_loads(model);
  std::vector<std::uint16_t> busiest(model.tile_count);
  for (std::size_t tile = 0; tile < busiest.size(); ++tile) busiest[tile] = static_cast<std::uint16_t>(tile);
  const std::size_t centres = std::min(CENTRES, busiest.size());
  std::ranges::partial_sort(busiest, busiest.begin() + static_cast<std::ptrdiff_t>(centres), [&](std::uint16_t a, std::uint16_t b) {
    return load[a] != load[b] ? load[a] > load[b] : a < b;
  });
  for (std::size_t c = 0; c < centres && load[busiest[c]] > 0 && work > 0; ++c) {
    const Part part = part_on(model, windows, neighbourhood_of(model, busiest[c]));
    if (part.whole.empty()) continue;
    const std::uint64_t floor = std::max(bound, best.bound);
    const std::uint64_t proven = refuse_upward(model, part, floor, incumbent, work);
    if (proven <= floor) continue;
    best.bound = proven;
    best.tile = busiest[c];
    best.tiles = part.tiles;
    best.transfers.clear();
    for (const std::uint32_t p : part.whole) best.transfers.push_back(model.pieces[p].transfer);
    best.transfers.erase(std::ranges::unique(best.transfers).begin(), best.transfers.end());
  }
  return best;
}

}  // namespace velquor::compose
