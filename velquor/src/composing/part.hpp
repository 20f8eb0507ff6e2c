#pragma once

// A part of an exchange for the exact engine: some of its pieces, each with
// some of its roles. A piece whose send is left out sends from a tile of
// its own past the board, where no other role meets it.

#include "model.hpp"

#include <cstddef>
#include <cstdint>

namespace velquor::compose {

/// Appends to `part` a copy of `piece` of `whole` with the receivers whose
/// index `keep` accepts, and its send where `keep_send`; otherwise the send
/// goes to tile `spare`, which is counted up. `part.tile_count` must cover
/// the spare tiles before the engine reads it.
template <class Keep>
void append_part(Model& part, const Model& whole, const Piece& piece, bool keep_send, Keep keep, std::size_t& spare) {
  Piece copy = piece;
  copy.first_receiver = static_cast<std::uint32_t>(part.receivers.size());
  copy.receiver_count = 0;
  if (!keep_send) copy.sender = static_cast<std::uint16_t>(spare++);
  const auto receivers = whole.receivers_of(piece);
  for (std::uint32_t i = 0; i < receivers.size(); ++i) {
    if (!keep(i)) continue;
    part.receivers.push_back(receivers[i]);
    ++copy.receiver_count;
  }
  part.pieces.push_back(copy);
}

}  // namespace velquor::compose
