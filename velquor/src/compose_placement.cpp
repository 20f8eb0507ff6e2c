#include "compose_placement.hpp"

#include <algorithm>

namespace velquor::compose {

namespace {

// The cycles a role of `piece` started at `start` holds: participant 0 is
// the sender, participant i > 0 the receiver i - 1.
struct Hold {
  std::uint16_t tile = 0;
  std::uint64_t begin = 0;
  std::uint64_t length = 0;
};

Hold hold_of(std::span<const PieceReceiver> receivers, const Piece& piece, std::size_t participant,
             std::uint64_t start) {
  if (participant == 0) return {piece.sender, start, send_end(start, piece.words) + 1 - start};
  const PieceReceiver& receiver = receivers[participant - 1];
  return {receiver.tile, static_cast<std::uint64_t>(static_cast<std::int64_t>(start) + receiver.mux + 1),
          receive_tail(receiver, piece.words)};
}

// The earliest start at or after `start` where every participant fits: each
// participant in turn pushes the start to its own first fit, until all of
// them in a row accept it. The start only grows, and each push skips at
// least one gap that cannot hold the role.
std::uint64_t earliest_fit(const FreeSlots& slots, std::span<const PieceReceiver> receivers, const Piece& piece,
                           std::uint64_t start) {
  const std::size_t participants = 1 + receivers.size();
  std::size_t accepted = 0;
  for (std::size_t at = 0; accepted < participants; at = (at + 1) % participants) {
    const Hold hold = hold_of(receivers, piece, at, start);
    const std::uint64_t fit = slots.first_fit(hold.tile, hold.begin, hold.length);
    if (fit == hold.begin) {
      ++accepted;
      continue;
    }
    start += fit - hold.begin;
    accepted = 1;
  }
  return start;
}

}  // namespace

Schedule place_transfers(const Model& model, std::span<const std::uint32_t> order) {
  FreeSlots slots(model.tile_count);
  Schedule schedule;
  schedule.starts.assign(model.pieces.size(), 0);
  std::vector<std::uint64_t> transfer_end(model.transfers.size(), 0);
  for (const std::uint32_t index : order) {
    std::uint64_t release = 0;
    for (const std::size_t before : model.transfers[index].after) release = std::max(release, transfer_end[before] + 1);
    for (std::uint32_t p = model.first_piece[index]; p < model.first_piece[index + 1]; ++p) {
      const Piece& piece = model.pieces[p];
      const std::span<const PieceReceiver> receivers = model.receivers_of(piece);
      const std::uint64_t start =
          earliest_fit(slots, receivers, piece, std::max<std::uint64_t>(release, piece.natural_start));
      for (std::size_t at = 0; at <= receivers.size(); ++at) {
        const Hold hold = hold_of(receivers, piece, at, start);
        slots.occupy(hold.tile, hold.begin, hold.begin + hold.length);
      }
      schedule.starts[p] = start;
      transfer_end[index] = std::max(transfer_end[index], piece_end(model, piece, start));
    }
    schedule.horizon = std::max(schedule.horizon, transfer_end[index]);
  }
  return schedule;
}

}  // namespace velquor::compose
