#pragma once

// The checks of a multicast's receiver list, one function each. The
// multicast and its explanation (receiver_faults.cpp) both walk the list with
// these, so the two name the same first refused receiver.

#include <velquor/planning.hpp>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace velquor::detail {

// Membership of logical tiles, for repeat detection: a bitset over the tiles
// of the topology, zeroed only as far as the topology reaches.
class TileSet {
 public:
  explicit TileSet(std::size_t tile_count) noexcept : words_((std::min<std::size_t>(tile_count, MAX_TILES) + 63) / 64) {
    std::fill_n(bits_.begin(), words_, std::uint64_t{0});
  }
  // Adds `tile`; false when it was present already.
  bool insert(std::uint16_t tile) noexcept {
    std::uint64_t& word = bits_[tile / 64u];
    const std::uint64_t bit = std::uint64_t{1} << (tile % 64u);
    const bool fresh = (word & bit) == 0;
    word |= bit;
    return fresh;
  }

 private:
  static constexpr std::size_t MAX_TILES = std::size_t{1} << 16;
  std::size_t words_;
  std::array<std::uint64_t, MAX_TILES / 64> bits_;  // only the first words_ are used
};

inline bool receiver_list_empty(std::span<const std::uint16_t> receivers) noexcept { return receivers.empty(); }

// The walk over a receiver list: the sender counts as used from the start.
class ReceiverWalk {
 public:
  ReceiverWalk(std::size_t tile_count, std::uint16_t sender) noexcept
      : used_(tile_count), tile_count_(tile_count), sender_(sender) {
    used_.insert(sender);
  }
  // Admits the next receiver; the condition that refuses it otherwise. A
  // tile seen already is the sender or a repeat.
  std::optional<ReceiverCondition> admit(std::uint16_t receiver) noexcept {
    if (receiver >= tile_count_) return ReceiverCondition::UnknownTile;
    if (!used_.insert(receiver)) return receiver == sender_ ? ReceiverCondition::Sender : ReceiverCondition::Repeat;
    return std::nullopt;
  }

 private:
  TileSet used_;
  std::size_t tile_count_;
  std::uint16_t sender_;
};

}  // namespace velquor::detail
