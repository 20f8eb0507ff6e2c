// The words for why a composed exchange ends where it does: the names of
// the chain's reasons and the witness's kinds, and their sentences.

#include "json/writer.hpp"

#include <velquor/exchange.hpp>

#include <string>

namespace velquor {

namespace {

// An `after` path longer than this is shown as its ends and a count.
constexpr std::size_t PATH_SHOWN = 4;

// An index beyond the exchange's transfers is shown as a bare number instead of being looked up.
std::string transfer_name(const ComposedExchange& exchange, std::size_t transfer) {
  if (transfer >= exchange.transfers.size()) return "transfer " + std::to_string(transfer);
  return json::quoted(exchange.transfers[transfer].name);
}

std::string role_name(const ComposedExchange& exchange, const ChainLink& link) {
  std::string text = link.role == LinkRole::Send ? "send of " : "receive of ";
  // The piece number is given only when the transfer has several pieces. The range check must
  // stand before the lookup.
  const bool pieces = link.transfer < exchange.transfers.size() && exchange.transfers[link.transfer].pieces.size() > 1;
  if (pieces) text += "piece " + std::to_string(link.piece) + " of ";
  return text + transfer_name(exchange, link.transfer);
}

// Up to four transfers are all named. A path of six gives the first name, `(4 more)` and the last
// name, joined by arrows.
std::string path_names(const ComposedExchange& exchange, const std::vector<std::size_t>& path) {
  std::string text;
  for (std::size_t k = 0; k < path.size(); ++k) {
    if (path.size() > PATH_SHOWN && k > 0 && k + 1 < path.size()) {
      // The count is written once, at the first skipped place; the other middle places add
      // nothing.
      if (k == 1) text += " -> (" + std::to_string(path.size() - 2) + " more)";
      continue;
    }
    text += (k == 0 ? "" : " -> ") + transfer_name(exchange, path[k]);
  }
  return text;
}

// A tile's roles back to back from their earliest cycle, a cycle apart,
// then the cycles the exchange must still run: the parts sum to the bound.
std::string tile_sentence(const BoundWitness& w) {
  // Four roles with a load of 20 from cycle 3, and 5 cycles still to run, end in `3 + 20 + 3 + 5 =
  // 31`: the second 3 is the gaps between four roles. A single role has no gap, so that term is
  // left out. The total is printed from `value`, not added up here, so the witness's fields must
  // agree.
  const bool one = w.roles == 1;
  std::string text = "tile " + std::to_string(w.tile) + ": " + std::to_string(w.roles) + (one ? " role runs " : " roles run ") +
                     std::to_string(w.load) + (w.load == 1 ? " cycle" : " cycles") + " from cycle " +
                     std::to_string(w.head) + (one ? "" : ", a cycle apart,") + " and the exchange " +
                     std::to_string(w.ahead) + " more after " + (one ? "it" : "them") + ": " + std::to_string(w.head) +
                     " + " + std::to_string(w.load);
  if (!one) text += " + " + std::to_string(w.roles - 1);
  return text + " + " + std::to_string(w.ahead) + " = " + std::to_string(w.value);
}

}  // namespace

std::string_view chain_reason_name(ChainReason reason) noexcept {
  switch (reason) {
    case ChainReason::Earliest: return "earliest";
    case ChainReason::TileBusy: return "tile";
    case ChainReason::After: return "after";
    case ChainReason::SamePiece: return "piece";
    case ChainReason::Later: return "later";
  }
  // Reached only by a value outside the enumeration. With no `default` above, a compiler can warn
  // when a new reason lacks a name.
  return "earliest";
}

std::string_view witness_kind_name(WitnessKind kind) noexcept {
  switch (kind) {
    case WitnessKind::None: return "none";
    case WitnessKind::Tile: return "tile";
    case WitnessKind::Piece: return "piece";
    case WitnessKind::AfterPath: return "after_path";
    case WitnessKind::WindowSearch: return "window_search";
    case WitnessKind::ExactSearch: return "exact_search";
    case WitnessKind::Neighbourhood: return "neighbourhood";
  }
  // As in `chain_reason_name`, this catches values outside the enumeration.
  return "none";
}

// The kind decides which witness fields are read: the tile, piece and path sentences end on
// `value`, while the three search sentences state `refused`, the cycle shown to be out of reach.
// No witness gives an empty string.
std::string witness_sentence(const ComposedExchange& exchange) {
  const BoundWitness& w = exchange.bound_witness;
  const std::string value = std::to_string(w.value);
  switch (w.kind) {
    case WitnessKind::None: return {};
    case WitnessKind::Tile: return tile_sentence(w);
    case WitnessKind::Piece: {
      // With no transfer listed, index 0 is used, and the range checks that follow cover an
      // exchange without transfers.
      const std::size_t transfer = w.transfers.empty() ? 0 : w.transfers.front();
      const bool pieces = transfer < exchange.transfers.size() && exchange.transfers[transfer].pieces.size() > 1;
      return (pieces ? "piece " + std::to_string(w.piece) + " of " : std::string()) +
             transfer_name(exchange, transfer) + " alone: started on its earliest cycle, it ends on cycle " + value;
    }
    case WitnessKind::AfterPath:
      return "the after path " + path_names(exchange, w.transfers) +
             ": each starts after the one before ends, so the last ends on cycle " + value + " at the earliest";
    case WitnessKind::WindowSearch:
      return "a proof that no schedule ends on cycle " + std::to_string(w.refused) +
             " or sooner: held to the starts that horizon leaves each transfer, some tile cannot fit all its roles";
    case WitnessKind::ExactSearch:
      return "a proof that no schedule ends on cycle " + std::to_string(w.refused) +
             " or sooner: the exact search tried every order of the roles on every tile";
    case WitnessKind::Neighbourhood: {
      std::string tiles;
      // Starts at 1 because the sentence names `w.tile` separately. Tiles 7, 8, 9 yield `8, 9`;
      // with fewer than two entries the text stays empty and the clause about neighbours is
      // dropped.
      for (std::size_t k = 1; k < w.tiles.size(); ++k) tiles += (k > 1 ? ", " : "") + std::to_string(w.tiles[k]);
      return "a proof that no schedule ends on cycle " + std::to_string(w.refused) +
             " or sooner: the exact search tried every order of the roles of the " + std::to_string(w.transfers.size()) +
             " transfers that touch tile " + std::to_string(w.tile) +
             (tiles.empty() ? std::string() : " and its neighbours " + tiles) + " on those tiles";
    }
  }
  return {};
}

// Describes one link of the chain, and returns an empty string for an index past its end. The
// whole chain is passed because an `After` link names the transfer of the link before it.
std::string chain_link_sentence(const ComposedExchange& exchange, std::span<const ChainLink> chain,
                                std::size_t index) {
  if (index >= chain.size()) return {};
  const ChainLink& link = chain[index];
  std::string text = role_name(exchange, link) + " on tile " + std::to_string(link.tile) + ", cycles " +
                     std::to_string(link.begin) + "-" + std::to_string(link.end) + ": ";
  switch (link.reason) {
    case ChainReason::Earliest: return text + "its earliest cycle";
    // The tile's busy stretch is not stored separately: the link's own first cycle is given as the
    // end of it.
    case ChainReason::TileBusy: return text + "tile busy until cycle " + std::to_string(link.begin);
    case ChainReason::After:
      // The first link has no predecessor to name, hence the general wording.
      return text + "after " + (index > 0 ? transfer_name(exchange, chain[index - 1].transfer) : std::string("what it follows"));
    case ChainReason::SamePiece: return text + "same piece";
    case ChainReason::Later: return text + "placed later than it needs";
  }
  return text;
}

}  // namespace velquor
