#pragma once

// The composer's search for large exchanges: repair around where the
// exchange ends. A step frees a few pieces with a role near the end of the
// tile that ends the exchange (and the last roles of a few tiles those
// pieces share), lays every other role back on those tiles as it was, and
// places the freed pieces again, in an order drawn from a fixed stream or
// by where they stood with a few swapped, each at its earliest fit. The step is kept when the exchange ends no later
// with no more pieces on its last cycle and no larger sum of ends than where
// the search stood (or some steps before: late acceptance); otherwise every
// role goes back. A step costs the roles it lays, so its work does not grow
// with the exchange, only with the tiles it touches.

#include "model.hpp"
#include "draws.hpp"
#include "placement.hpp"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace velquor::compose {

/// Up to this many pieces the repair runs: past them, a tile has so many
/// roles that laying its roles again costs more than a step can win.
inline constexpr std::size_t REPAIR_PIECES = 200'000;

/// Whether the repair runs on this exchange.
[[nodiscard]] bool repairs(const Model& model);

class Repair {
 public:
  Repair(const Model& model, const Schedule& start);

  /// Takes steps until `work` units are spent or the horizon meets `bound`;
  /// returns the units spent. Steps go on from where the last run stopped,
  /// so two runs do what one run of their total does.
  std::uint64_t run(std::uint64_t work, std::uint64_t bound);

  /// Takes exact steps until `work` units are spent or the horizon meets
  /// `bound`; returns the units spent. An exact step frees pieces as a
  /// step does, holds every other role of the tiles they touch where it
  /// stands, and asks the exact engine for starts of the freed pieces that
  /// all end before the horizon: a region of the exchange laid again by
  /// branch and bound while the rest stays in place. A step found is kept
  /// (the exchange ends no later, with fewer pieces on its last cycle).
  /// Exact steps go on from where the last run stopped.
  std::uint64_t run_exact(std::uint64_t work, std::uint64_t bound);

  /// The best schedule found (the start, when no step improved on it).
  [[nodiscard]] const Schedule& best() const noexcept { return best_; }

 private:
  struct Role {
    std::uint32_t piece = 0;
    std::uint32_t participant = 0;  // 0: the sender; i > 0: the receiver i - 1
  };
  struct Score {
    std::uint64_t horizon = 0;
    std::uint64_t at_horizon = 0;  // pieces that end on the horizon
    std::uint64_t total = 0;       // the sum of every piece's end
    auto operator<=>(const Score&) const = default;
  };

  [[nodiscard]] Hold hold(Role role) const;
  [[nodiscard]] std::uint64_t end_of(std::uint32_t piece) const;
  void set_start(std::uint32_t piece, std::uint64_t start);
  [[nodiscard]] std::uint64_t horizon() const noexcept { return tree_[1]; }
  [[nodiscard]] std::uint32_t piece_ending_at(std::uint64_t cycle, std::size_t from) const;
  [[nodiscard]] std::uint64_t count_at(std::uint64_t cycle) const;

  [[nodiscard]] std::uint16_t ending_tile(Draws& draws) const;
  void choose(std::uint64_t seed, std::uint64_t step);
  std::uint64_t exact_step(std::uint64_t step);
  void choose_region(Draws& draws);
  void free_after(std::uint16_t tile, std::uint64_t cycle);
  void end_step();
  void add_free(std::uint32_t piece);
  void free_last(std::uint16_t tile, std::size_t count);
  std::uint64_t relay_tiles();
  bool place_freed(std::uint64_t step);
  [[nodiscard]] std::uint64_t release_of(std::uint32_t piece) const;
  [[nodiscard]] bool keeps_followers(std::uint32_t piece) const;

  const Model* model_;
  bool small_;  // whether the exact search also takes the whole exchange
  FreeSlots slots_;
  std::vector<std::uint32_t> first_role_;  // per tile, into roles_
  std::vector<Role> roles_;
  std::vector<std::uint32_t> first_follower_;
  std::vector<std::uint32_t> followers_;
  std::vector<std::uint64_t> starts_;
  std::vector<std::uint64_t> tree_;  // max of the pieces' ends, leaves from `leaves_`
  std::size_t leaves_ = 1;
  Score score_;
  std::vector<Score> history_;
  Schedule best_;
  std::uint64_t step_ = 0;
  std::uint64_t exact_steps_ = 0;
  std::size_t most_freed_ = 0;
  std::size_t critical_ = 0;  // the exact step's first freed pieces, those of the tile that ends the exchange  // the most pieces a step of the kind under way frees
  std::uint64_t laid_ = 0;  // roles laid and not yet counted as a unit

  // The step under way: the freed pieces, their starts before, the tiles
  // they touch.
  std::vector<std::uint32_t> freed_;
  std::vector<std::uint8_t> is_freed_;
  std::vector<std::uint64_t> before_;
  std::vector<std::uint16_t> tiles_;
  std::vector<std::uint8_t> is_touched_;
  std::vector<std::pair<std::uint64_t, std::uint32_t>> latest_;  // scratch of `free_last`: end, piece
  std::vector<std::int64_t> low_;      // scratch of `exact_step`: per tile, where a freed role could begin
  std::vector<std::uint32_t> sub_of_;  // scratch of `exact_step`: per piece, its index in the region, or none
};

}  // namespace velquor::compose
