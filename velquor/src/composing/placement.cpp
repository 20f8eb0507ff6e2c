#include "placement.hpp"

#include <algorithm>

namespace velquor::compose {

// The cycles a role of `piece` started at `start` holds: participant 0 is
// the sender, participant i > 0 the receiver i - 1.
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
  for (std::size_t at = 0; accepted < participants; at = at + 1 == participants ? 0 : at + 1) {
    const Hold hold = hold_of(receivers, piece, at, start);
    const std::uint64_t fit = slots.first_fit(hold.tile, hold.begin, hold.length);
    if (fit == hold.begin) {
      ++accepted;
      continue;
    }
    if (at == 0 && start + piece.words < 6) {
      // A send that starts before cycle 6 - words holds its tile up to
      // cycle 7 whatever its start, so one cycle later may fit a gap that
      // the longer hold just asked for skips.
      ++start;
      accepted = 0;
      continue;
    }
    start += fit - hold.begin;
    accepted = 1;
  }
  return start;
}

void drop_short_gaps(const Model& model, FreeSlots& slots) {
  std::vector<std::uint64_t> shortest(model.tile_count, FreeSlots::NEVER);
  for (const Piece& piece : model.pieces) {
    shortest[piece.sender] = std::min<std::uint64_t>(shortest[piece.sender], piece.words + 1);
    for (const PieceReceiver& receiver : model.receivers_of(piece)) {
      shortest[receiver.tile] = std::min<std::uint64_t>(shortest[receiver.tile], receive_tail(receiver, piece.words));
    }
  }
  for (std::size_t tile = 0; tile < model.tile_count; ++tile) slots.set_shortest_role(tile, shortest[tile]);
}

Placement::Placement(const Model& model)
    : model_(&model), slots_(model.tile_count), transfer_end_(model.transfers.size(), 0) {
  schedule_.starts.assign(model.pieces.size(), 0);
  drop_short_gaps(model, slots_);
}

void Placement::reset() {
  for (std::size_t tile = 0; tile < model_->tile_count; ++tile) slots_.clear(tile);
  std::ranges::fill(schedule_.starts, 0);
  schedule_.horizon = 0;
  std::ranges::fill(transfer_end_, 0);
}

std::uint64_t Placement::release(std::uint32_t transfer) const {
  std::uint64_t release = 0;
  for (const std::uint32_t before : model_->after_of(transfer)) {
    release = std::max(release, transfer_end_[before] + 1);
  }
  return release;
}

std::uint64_t Placement::earliest_start(std::uint32_t transfer) const {
  const Piece& piece = model_->pieces[model_->first_piece[transfer]];
  return earliest_fit(slots_, model_->receivers_of(piece), piece,
                      std::max<std::uint64_t>(release(transfer), piece.natural_start));
}

void Placement::prefetch(std::uint32_t transfer, unsigned stage) const {
  if (stage == 0) {
    __builtin_prefetch(&model_->first_piece[transfer]);
    if (!model_->first_after.empty()) __builtin_prefetch(&model_->first_after[transfer]);
    return;
  }
  const std::uint32_t first = model_->first_piece[transfer];
  if (stage == 1) {
    __builtin_prefetch(&transfer_end_[transfer]);
    __builtin_prefetch(&model_->pieces[first]);
    __builtin_prefetch(&schedule_.starts[first]);
    return;
  }
  const Piece& piece = model_->pieces[first];
  const bool gaps = stage == 3;
  slots_.prefetch(piece.sender, gaps);
  if (!gaps) __builtin_prefetch(&model_->receivers[piece.first_receiver]);
  for (const PieceReceiver& receiver : model_->receivers_of(piece)) slots_.prefetch(receiver.tile, gaps);
}

void Placement::place(std::uint32_t transfer) {
  const std::uint64_t after = release(transfer);
  for (std::uint32_t p = model_->first_piece[transfer]; p < model_->first_piece[transfer + 1]; ++p) {
    const Piece& piece = model_->pieces[p];
    const std::span<const PieceReceiver> receivers = model_->receivers_of(piece);
    const std::uint64_t start =
        earliest_fit(slots_, receivers, piece, std::max<std::uint64_t>(after, piece.natural_start));
    for (std::size_t at = 0; at <= receivers.size(); ++at) {
      const Hold hold = hold_of(receivers, piece, at, start);
      slots_.occupy(hold.tile, hold.begin, hold.begin + hold.length);
    }
    schedule_.starts[p] = start;
    transfer_end_[transfer] = std::max(transfer_end_[transfer], piece_end(*model_, piece, start));
  }
  schedule_.horizon = std::max(schedule_.horizon, transfer_end_[transfer]);
}

}  // namespace velquor::compose
