#pragma once

// The constraints of a schedule that do not depend on where roles land:
// the window of each piece that `after` leaves, and the lower bound that no
// schedule under the role rules can beat.

#include "model.hpp"

#include <velquor/composing.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

namespace velquor::compose {

/// Per piece, the earliest start (its natural start, and past the earliest
/// end of every piece it follows) and how far the exchange must run past
/// its start (its own end, and every follower's after it).
struct Windows {
  std::vector<std::int64_t> head;
  std::vector<std::int64_t> tail;
};

/// A role as the tile bound sees it: it cannot start before `head`, holds
/// its tile `length` cycles, and the exchange runs at least `tail` cycles
/// past the end of its hold (the hold's last cycle is the role's end, so a
/// tail of -1 means the exchange may end on the role's own end).
struct TileRole {
  std::int64_t head = 0;
  std::int64_t length = 0;
  std::int64_t tail = 0;
};

/// Every role as the tile bound sees it, piece by piece: the sender's, then
/// each receiver's.
template <class Visit>
void visit_roles(const Model& model, const Windows& windows, Visit visit) {
  for (std::size_t p = 0; p < model.pieces.size(); ++p) {
    const Piece& piece = model.pieces[p];
    const std::int64_t send_length = piece.words + 1;
    visit(piece.sender, TileRole{windows.head[p], send_length, windows.tail[p] - send_length});
    for (const PieceReceiver& receiver : model.receivers_of(piece)) {
      const std::int64_t offset = receiver.mux + 1;
      const std::int64_t length = receive_tail(receiver, piece.words);
      visit(receiver.tile, TileRole{windows.head[p] + offset, length, windows.tail[p] - offset - length});
    }
  }
}

/// The preemptive one-tile bound of a tile's roles: the latest end plus
/// tail when the roles, free to be cut, are served by the longest tail
/// first (0 for none), and the tail of the role
/// that gives it. Sorts `roles` by head.
struct TileBound {
  std::int64_t bound = 0;
  std::int64_t tail = 0;
};
[[nodiscard]] TileBound one_tile_bound(std::vector<TileRole>& roles);

/// The windows of every piece; `order` respects `after`.
[[nodiscard]] Windows piece_windows(const Model& model, std::span<const std::uint32_t> order);

/// The largest of: the busiest tile's roles laid back to back; each piece
/// alone at its natural start; each chain of `after` with every later piece
/// starting one cycle after the one before ends.
[[nodiscard]] std::uint64_t load_bound(const Model& model, std::span<const std::uint32_t> order);

/// The load bound, or each tile alone with its roles' heads and tails
/// where that is larger: a role cannot start before its piece's earliest
/// start (natural, and past the earliest ends of what it follows), and the
/// exchange runs past its hold for as long as its piece's other roles and
/// its followers need; the tile's roles, even cut and resumed, cannot all
/// fit in less.
[[nodiscard]] std::uint64_t lower_bound(const Model& model, std::span<const std::uint32_t> order);

}  // namespace velquor::compose
