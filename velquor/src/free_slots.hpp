#pragma once

// The free cycles of every tile as a set of disjoint gaps, one treap per
// tile in a shared node pool, each node knowing the longest gap below it.
// "The first gap that holds L cycles at or after cycle c" and "take these
// cycles" both cost O(log gaps); nothing is allocated per query.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velquor::compose {

/// Free cycles per tile; every tile starts free from cycle 0 on.
class FreeSlots {
 public:
  /// The end of every tile's last gap: never reached by a schedule.
  static constexpr std::uint64_t NEVER = std::uint64_t{1} << 40;

  explicit FreeSlots(std::size_t tiles);

  /// The earliest x >= `cycle` with [x, x + `length`) free on `tile`.
  [[nodiscard]] std::uint64_t first_fit(std::size_t tile, std::uint64_t cycle, std::uint64_t length) const;

  /// Whether [begin, end) is free on `tile`.
  [[nodiscard]] bool is_free(std::size_t tile, std::uint64_t begin, std::uint64_t end) const;

  /// Takes [begin, end), which must be free, from `tile`.
  void occupy(std::size_t tile, std::uint64_t begin, std::uint64_t end);

  /// Gives [begin, end), which must be taken, back to `tile`, merging it
  /// with the gaps beside it.
  void release(std::size_t tile, std::uint64_t begin, std::uint64_t end);

 private:
  static constexpr std::uint32_t NIL = 0;

  struct Node {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    std::uint64_t longest = 0;  // longest gap in the subtree
    std::uint32_t left = NIL;
    std::uint32_t right = NIL;
    std::uint32_t priority = 0;
  };

  [[nodiscard]] std::uint32_t containing(std::uint32_t root, std::uint64_t cycle) const;
  [[nodiscard]] std::uint32_t first_long_after(std::uint32_t node, std::uint64_t cycle, std::uint64_t length) const;
  [[nodiscard]] std::uint32_t make(std::uint64_t begin, std::uint64_t end);
  void update(std::uint32_t node);
  [[nodiscard]] std::uint32_t merge(std::uint32_t a, std::uint32_t b);
  void split(std::uint32_t node, std::uint64_t key, std::uint32_t& below, std::uint32_t& rest);
  [[nodiscard]] std::uint32_t insert(std::uint32_t root, std::uint32_t node);
  [[nodiscard]] std::uint32_t take(std::uint32_t node, std::uint64_t begin, std::uint64_t end);
  [[nodiscard]] std::uint32_t erase(std::uint32_t node, std::uint64_t begin);

  std::vector<Node> nodes_;
  std::vector<std::uint32_t> roots_;
  std::vector<std::uint32_t> spare_;
  std::uint32_t serial_ = 0;
};

}  // namespace velquor::compose
