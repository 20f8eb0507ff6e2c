#pragma once

// Sorts by counting, for the composer's large lists: passes of 11 bits over
// only the bits the largest key needs, each keeping the order of equals, so
// that a list of millions costs a few linear passes instead of a comparison
// sort. Too short a list would not pay for the counts, and is sorted by
// comparison; both give one order.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace velquor::compose {

inline constexpr unsigned RADIX_BITS = 11;
inline constexpr std::size_t RADIX_BUCKETS = std::size_t{1} << RADIX_BITS;
// Below this many items a comparison sort is cheaper than the counts.
inline constexpr std::size_t RADIX_LEAST = RADIX_BUCKETS / 4;

/// Sorts `items` by `key(item)`, ascending, keeping the order of equals;
/// `largest` bounds every key. `scratch` is room it may reuse.
template <class T, class Key>
void radix_sort(std::span<T> items, Key key, std::uint64_t largest, std::vector<T>& scratch) {
  scratch.resize(items.size());
  std::span<T> from = items;
  std::span<T> to = scratch;
  const auto bits = static_cast<unsigned>(std::bit_width(largest));
  for (unsigned low = 0; low < bits; low += RADIX_BITS) {
    std::array<std::uint32_t, RADIX_BUCKETS> next{};
    for (const T& item : from) ++next[(key(item) >> low) & (RADIX_BUCKETS - 1)];
    std::uint32_t place = 0;
    for (std::uint32_t& count : next) place += std::exchange(count, place);
    for (const T& item : from) to[next[(key(item) >> low) & (RADIX_BUCKETS - 1)]++] = item;
    std::swap(from, to);
  }
  if (from.data() != items.data()) std::ranges::copy(from, items.begin());
}

/// Sorts a tile's roles, each a cycle above bit 32 (none past `latest`) and
/// an id below, by cycle and then id.
inline void sort_by_cycle(std::span<std::uint64_t> roles, std::uint64_t latest, std::vector<std::uint64_t>& scratch) {
  if (roles.size() < RADIX_LEAST) {
    std::ranges::sort(roles);
    return;
  }
  radix_sort(roles, [](std::uint64_t role) { return role >> 32; }, latest, scratch);
}

}  // namespace velquor::compose
