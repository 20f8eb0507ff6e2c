#pragma once

// The free cycles of every tile as a sorted set of disjoint gaps. Each
// tile's gaps lie in blocks of at most 32, in order; a max tree over the
// blocks' longest gaps finds the first block that can hold a role. "The
// first gap that holds L cycles at or after cycle c" costs a binary search,
// one block scan and O(log blocks) steps of the tree, all in memory of the
// tile's own; nothing is allocated per query.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace velquor::compose {

/// Free cycles per tile; every tile starts free from cycle 0 on.
class FreeSlots {
 public:
  /// The end of every tile's last gap; schedules end far before it.
  static constexpr std::uint64_t NEVER = 0xFFFFFFFFu;

  explicit FreeSlots(std::size_t tiles);

  /// From now on, drops what is left of a gap on `tile` when it is shorter
  /// than `cycles`: no role of the tile could use it.
  void set_shortest_role(std::size_t tile, std::uint64_t cycles);

  /// The earliest x >= `cycle` with [x, x + `length`) free on `tile`.
  [[nodiscard]] std::uint64_t first_fit(std::size_t tile, std::uint64_t cycle, std::uint64_t length) const;

  /// Takes [begin, end), which must be free, from `tile`.
  void occupy(std::size_t tile, std::uint64_t begin, std::uint64_t end);

  /// Frees every cycle of `tile` again (its shortest role stays).
  void clear(std::size_t tile);

  /// Asks for `tile`'s memory ahead of a search: its record first, then
  /// (with `gaps`, once the record is there) the block its last search
  /// ended in.
  void prefetch(std::size_t tile, bool gaps) const;

 private:
  static constexpr std::size_t BLOCK = 32;
  static constexpr std::size_t NONE = ~std::size_t{0};

  // Past a block's count its slots, like those past the last block of
  // `firsts`, begin at the largest cycle, after every gap: a search over all
  // of them halves a fixed range.
  static constexpr std::uint32_t PAST = 0xFFFFFFFFu;

  struct Gap {
    std::uint32_t begin = PAST;
    std::uint32_t end = PAST;
  };
  // The count leads, so that it shares a cache line with the first gaps.
  struct Block {
    std::uint32_t count = 0;
    std::uint32_t longest = 0;  // the longest gap's length
    std::array<Gap, BLOCK> gaps{};

    void measure();
    [[nodiscard]] std::uint32_t begun_by(std::uint64_t cycle) const;
  };
  struct Tile {
    std::vector<Block> blocks;
    std::vector<std::uint32_t> firsts;   // begin of each block's first gap, `leaves` in all
    std::vector<std::uint32_t> longest;  // max tree over the blocks' longest gaps, leaves from `leaves`
    std::size_t leaves = 1;
    std::uint32_t shortest = 1;
    // The block the last search ended in; a search changes nothing else.
    mutable std::size_t recent = 0;
  };

  [[nodiscard]] static std::size_t block_of(const Tile& tile, std::uint64_t cycle);
  [[nodiscard]] static std::size_t next_block(const Tile& tile, std::size_t from, std::uint64_t length);
  static void refresh(Tile& tile, std::size_t block);
  static void rebuild(Tile& tile);
  static void replace(Tile& tile, std::size_t block, std::size_t at, std::span<const Gap> with);

  std::vector<Tile> tiles_;
  std::vector<std::uint64_t> open_from_;  // per tile, the begin of the gap that never ends
};

}  // namespace velquor::compose
