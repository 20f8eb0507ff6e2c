#pragma once

// The composer's flat view of an exchange: every transfer cut into pieces
// (each a planned multicast of at most 4148 words), every receiver of a
// piece with the route timing that ties its receive to the piece's start.
// Sized for millions of transfers: flat vectors, no allocation per piece.

#include "exchange/pieces.hpp"

#include <velquor/exchange.hpp>
#include <velquor/planning.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace velquor::compose {

/// One receiver of a piece, as placement sees it.
struct PieceReceiver {
  std::uint16_t tile = 0;   // logical
  std::int16_t mux = 0;     // time_to_mux from the sender: receive cycle = start + mux
  std::uint16_t phase = 0;  // twice the receiver's row
};

/// One planned transfer of at most 4148 words.
struct Piece {
  std::uint32_t transfer = 0;
  std::uint32_t words = 0;
  std::uint32_t source = 0;
  std::uint32_t destination = 0;
  std::uint32_t first_receiver = 0;  // into Model::receivers
  std::uint32_t receiver_count = 0;
  std::uint16_t sender = 0;          // logical
  std::uint16_t natural_start = 0;   // earliest start with no receive before cycle 0
  std::uint16_t plan_cap = 0;        // latest start a plan can carry (receive cycles <= 4095)
};

/// The pieces of a transfer of `words` words.
[[nodiscard]] constexpr std::uint32_t piece_count(std::uint32_t words) noexcept {
  return static_cast<std::uint32_t>((std::uint64_t{words} + MAX_TRANSFER_WORDS - 1) / MAX_TRANSFER_WORDS);
}

using documents::for_each_cut;

/// The whole exchange, flat.
struct Model {
  documents::TransferList transfers{std::span<const Transfer>{}};
  std::vector<Piece> pieces;
  std::vector<PieceReceiver> receivers;
  std::vector<std::uint32_t> first_piece;  // per transfer, plus one past the end
  // Every transfer's `after`, flat: those of transfer t are `after[first_after[t]]`
  // up to `after[first_after[t + 1]]`; `first_after` is empty when no
  // transfer follows another.
  std::vector<std::uint32_t> first_after;
  std::vector<std::uint32_t> after;
  std::size_t tile_count = 0;

  [[nodiscard]] std::span<const PieceReceiver> receivers_of(const Piece& piece) const noexcept {
    return std::span(receivers).subspan(piece.first_receiver, piece.receiver_count);
  }

  /// The transfers `transfer` follows, as its `after` lists them.
  [[nodiscard]] std::span<const std::uint32_t> after_of(std::size_t transfer) const noexcept {
    if (first_after.empty()) return {};
    return std::span(after).subspan(first_after[transfer], first_after[transfer + 1] - first_after[transfer]);
  }
};

// The cycles a role occupies on its tile, [begin, end + 1): the next role's
// first event must end after this role's end, so a role also holds the cycle
// after its end.

/// The receive role's last cycle past its receive cycle: phase + words + 58.
[[nodiscard]] constexpr std::uint32_t receive_tail(const PieceReceiver& receiver, std::uint32_t words) noexcept {
  return receiver.phase + words + 58;
}

/// The send role's end: a row that starts before cycle 6 - words pads its
/// program to cycle 6 with a trailing delay.
[[nodiscard]] constexpr std::uint64_t send_end(std::uint64_t start, std::uint32_t words) noexcept {
  return start + words < 6 ? 6 : start + words;
}

/// The receive role's end for a piece started at `start`.
[[nodiscard]] constexpr std::uint64_t receive_end(std::uint64_t start, const PieceReceiver& receiver,
                                                  std::uint32_t words) noexcept {
  return start + static_cast<std::uint64_t>(static_cast<std::int64_t>(receiver.mux) + receive_tail(receiver, words));
}

/// Role cycles per tile, each role with the cycle it keeps after it: a
/// tile's roles back to back.
[[nodiscard]] std::vector<std::uint64_t> tile_loads(const Model& model);

/// The largest role end of `piece` started at `start`.
[[nodiscard]] std::uint64_t piece_end(const Model& model, const Piece& piece, std::uint64_t start) noexcept;

/// Sorts `order` by `before`, keeping the given order among equals (as a
/// stable sort does, without its temporary buffer).
template <class Before>
void sort_keeping_ties(std::vector<std::uint32_t>& order, Before before) {
  std::vector<std::uint32_t> at(order.size());
  for (std::uint32_t k = 0; k < at.size(); ++k) at[k] = k;
  std::ranges::sort(at, [&](std::uint32_t a, std::uint32_t b) {
    if (before(order[a], order[b])) return true;
    if (before(order[b], order[a])) return false;
    return a < b;
  });
  std::vector<std::uint32_t> sorted(order.size());
  for (std::size_t k = 0; k < at.size(); ++k) sorted[k] = order[at[k]];
  order = std::move(sorted);
}

}  // namespace velquor::compose
