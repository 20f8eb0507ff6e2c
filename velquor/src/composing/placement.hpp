#pragma once

// The placement of the composer's scheduler: each piece at the earliest
// start where its sender's and every receiver's role fit a free gap of their
// tiles, gaps between roles already laid included, no sooner than one cycle
// after every role of the transfers its transfer follows has ended.

#include "free_slots.hpp"
#include "model.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace velquor::compose {

/// Where every piece starts (the cycle of its sender's send word).
struct Schedule {
  std::vector<std::uint64_t> starts;  // per piece
  std::uint64_t horizon = 0;          // the largest role end
};

/// The cycles a role holds on its tile.
struct Hold {
  std::uint16_t tile = 0;
  std::uint64_t begin = 0;
  std::uint64_t length = 0;
};

/// The hold of participant `participant` of `piece` started at `start`:
/// 0 is the sender, i > 0 the receiver i - 1.
[[nodiscard]] Hold hold_of(std::span<const PieceReceiver> receivers, const Piece& piece, std::size_t participant,
                           std::uint64_t start);

/// The earliest start at or after `start` where every role of `piece` fits
/// a free gap of its tile.
[[nodiscard]] std::uint64_t earliest_fit(const FreeSlots& slots, std::span<const PieceReceiver> receivers,
                                         const Piece& piece, std::uint64_t start);

/// What is left of a gap shorter than a tile's shortest role is dropped:
/// no role of the tile could use it.
void drop_short_gaps(const Model& model, FreeSlots& slots);

/// Places transfers one at a time, in the order a priority chooses; that
/// order must place a transfer after every transfer it follows.
class Placement {
 public:
  explicit Placement(const Model& model);

  /// Takes every piece away again, as a new placement of the same model
  /// would start, keeping the memory it has: a search that lays an exchange
  /// thousands of times allocates once.
  void reset();

  /// The start its first piece would take if `transfer` were placed now.
  [[nodiscard]] std::uint64_t earliest_start(std::uint32_t transfer) const;

  /// Places every piece of `transfer`, each at its earliest fit.
  void place(std::uint32_t transfer);

  /// Asks for the memory that placing `transfer` reads, a few transfers
  /// ahead of placing it: an order that jumps about the exchange would
  /// otherwise wait on memory at every transfer. Each stage, from 0 (the
  /// furthest ahead) to 3, asks for what the one before brought within reach:
  /// its indices of pieces and of `after`, then its first piece and its end,
  /// then that piece's receivers and their tiles' records, then their gaps.
  void prefetch(std::uint32_t transfer, unsigned stage) const;

  /// The schedule so far.
  [[nodiscard]] const Schedule& schedule() const noexcept { return schedule_; }
  [[nodiscard]] Schedule take() && { return std::move(schedule_); }

 private:
  [[nodiscard]] std::uint64_t release(std::uint32_t transfer) const;

  const Model* model_;
  FreeSlots slots_;
  Schedule schedule_;
  std::vector<std::uint64_t> transfer_end_;
};

}  // namespace velquor::compose
