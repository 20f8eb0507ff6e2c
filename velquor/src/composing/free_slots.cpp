#include "free_slots.hpp"

#include <algorithm>

namespace velquor::compose {

namespace {

std::uint32_t length_of(std::uint32_t begin, std::uint32_t end) { return end - begin; }

// How many of the `size` sorted entries from `first` (a power of two) have
// a key at most `key`: halving steps of a fixed count, without a branch.
template <class T, class KeyOf>
std::size_t count_at_most(const T* first, std::size_t size, std::uint64_t key, KeyOf key_of) {
  std::size_t at = 0;
  for (std::size_t step = size / 2; step > 0; step /= 2) at += key_of(first[at + step - 1]) <= key ? step : 0;
  return at + (key_of(first[at]) <= key ? 1 : 0);
}

}  // namespace

FreeSlots::FreeSlots(std::size_t tiles) : tiles_(tiles), open_from_(tiles, 0) {
  for (std::size_t tile = 0; tile < tiles; ++tile) clear(tile);
}

void FreeSlots::clear(std::size_t index) {
  Tile& tile = tiles_[index];
  // Only a block's first `count` gaps differ from an empty block's.
  tile.blocks.resize(1);
  Block& block = tile.blocks[0];
  std::fill_n(block.gaps.begin(), block.count, Gap{});
  block.gaps[0] = {0, static_cast<std::uint32_t>(NEVER)};
  block.count = 1;
  block.measure();
  rebuild(tile);
  open_from_[index] = 0;
}

void FreeSlots::set_shortest_role(std::size_t tile, std::uint64_t cycles) {
  tiles_[tile].shortest = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(cycles, 1, NEVER));
}

void FreeSlots::Block::measure() {
  longest = 0;
  for (std::uint32_t i = 0; i < count; ++i) longest = std::max(longest, length_of(gaps[i].begin, gaps[i].end));
}

// How many gaps of the block begin at or before `cycle`.
std::uint32_t FreeSlots::Block::begun_by(std::uint64_t cycle) const {
  // A count over the whole block: no load waits on the one before, as a
  // binary search's do, and no branch is mispredicted. Every begin fits 32
  // bits, and so does the cycle compared once capped there, so that the
  // count runs four gaps to a vector compare instead of one at a time.
  const std::uint32_t at = static_cast<std::uint32_t>(std::min<std::uint64_t>(cycle, PAST));
  std::uint32_t begun = 0;
  for (const Gap& gap : gaps) begun += gap.begin <= at ? 1 : 0;
  return begun;
}

// The block whose gaps begin at or before `cycle` last (the first block when
// every gap begins later). The searches on a tile mostly stay in the block
// of the one before, or move to the next: those two are tried first, after
// the first block, where a piece's search for a start begins.
std::size_t FreeSlots::block_of(const Tile& tile, std::uint64_t cycle) {
  const std::size_t count = tile.blocks.size();
  const auto holds = [&](std::size_t block) {
    return (block == 0 || tile.firsts[block] <= cycle) && (block + 1 == count || cycle < tile.firsts[block + 1]);
  };
  if (holds(0)) return 0;
  std::size_t block = tile.recent;
  if (!holds(block)) {
    if (block + 1 < count && holds(block + 1)) {
      ++block;
    } else {
      const std::size_t begun =
          count_at_most(tile.firsts.data(), tile.leaves, cycle, [](std::uint32_t first) { return first; });
      block = begun == 0 ? 0 : begun - 1;
    }
  }
  tile.recent = block;
  return block;
}

// The first block at or after `from` that holds a gap of `length` cycles:
// up the tree until a right sibling holds one, then down to its leftmost
// such leaf.
std::size_t FreeSlots::next_block(const Tile& tile, std::size_t from, std::uint64_t length) {
  if (from >= tile.blocks.size()) return NONE;
  std::size_t node = tile.leaves + from;
  while (tile.longest[node] < length) {
    while ((node & 1) != 0) {
      node >>= 1;
      if (node == 0) return NONE;
    }
    ++node;
  }
  while (node < tile.leaves) {
    node *= 2;
    if (tile.longest[node] < length) ++node;
  }
  return node - tile.leaves;
}

// After a block's gaps changed: its first gap and, up the tree, its longest.
void FreeSlots::refresh(Tile& tile, std::size_t block) {
  const Block& b = tile.blocks[block];
  tile.firsts[block] = b.gaps[0].begin;
  std::size_t node = tile.leaves + block;
  if (tile.longest[node] == b.longest) return;
  tile.longest[node] = b.longest;
  for (node >>= 1; node > 0; node >>= 1) {
    tile.longest[node] = std::max(tile.longest[2 * node], tile.longest[2 * node + 1]);
  }
}

void FreeSlots::rebuild(Tile& tile) {
  tile.recent = 0;
  tile.leaves = 1;
  while (tile.leaves < tile.blocks.size()) tile.leaves *= 2;
  tile.longest.assign(2 * tile.leaves, 0);
  tile.firsts.assign(tile.leaves, PAST);
  for (std::size_t block = 0; block < tile.blocks.size(); ++block) {
    tile.firsts[block] = tile.blocks[block].gaps[0].begin;
    tile.longest[tile.leaves + block] = tile.blocks[block].longest;
  }
  for (std::size_t node = tile.leaves; node-- > 1;) {
    tile.longest[node] = std::max(tile.longest[2 * node], tile.longest[2 * node + 1]);
  }
}

void FreeSlots::prefetch(std::size_t index, bool gaps) const {
  const Tile& tile = tiles_[index];
  if (!gaps) {
    __builtin_prefetch(&tile);
    __builtin_prefetch(&open_from_[index]);
    return;
  }
  __builtin_prefetch(&tile.blocks[tile.recent]);
  __builtin_prefetch(tile.firsts.data());
}

std::uint64_t FreeSlots::first_fit(std::size_t index, std::uint64_t cycle, std::uint64_t length) const {
  // Past the tile's last role everything is free: no search.
  if (cycle >= open_from_[index]) return cycle;
  const Tile& tile = tiles_[index];
  std::size_t block = block_of(tile, cycle);
  const Block& here = tile.blocks[block];
  // The gap that may hold `cycle` is the last to begin at or before it.
  std::uint32_t at = here.begun_by(cycle);
  if (at > 0 && here.gaps[at - 1].end > cycle && here.gaps[at - 1].end - cycle >= length) return cycle;
  if (here.longest >= length) {
    for (; at < here.count; ++at) {
      if (length_of(here.gaps[at].begin, here.gaps[at].end) >= length) return here.gaps[at].begin;
    }
  }
  block = next_block(tile, block + 1, length);
  if (block == NONE) return NEVER;
  const Block& later = tile.blocks[block];
  for (std::uint32_t i = 0; i < later.count; ++i) {
    if (length_of(later.gaps[i].begin, later.gaps[i].end) >= length) return later.gaps[i].begin;
  }
  return NEVER;
}

// Puts `with` (zero to two gaps, within the gap they replace) in place of
// gap `at` of `block`, splitting a full block in two and dropping an empty one.
void FreeSlots::replace(Tile& tile, std::size_t block, std::size_t at, std::span<const Gap> with) {
  Block& b = tile.blocks[block];
  const std::size_t count = b.count - 1 + with.size();
  if (count == 0 && tile.blocks.size() > 1) {
    tile.blocks.erase(tile.blocks.begin() + static_cast<std::ptrdiff_t>(block));
    rebuild(tile);
    return;
  }
  if (count > BLOCK) {
    Block upper;
    upper.count = static_cast<std::uint32_t>(BLOCK / 2);
    std::copy(b.gaps.begin() + BLOCK / 2, b.gaps.end(), upper.gaps.begin());
    upper.measure();
    b.count = static_cast<std::uint32_t>(BLOCK / 2);
    std::fill(b.gaps.begin() + BLOCK / 2, b.gaps.end(), Gap{});
    b.measure();
    tile.blocks.insert(tile.blocks.begin() + static_cast<std::ptrdiff_t>(block) + 1, upper);
    rebuild(tile);
    if (at >= BLOCK / 2) {
      replace(tile, block + 1, at - BLOCK / 2, with);
    } else {
      replace(tile, block, at, with);
    }
    return;
  }
  const std::uint32_t taken = length_of(b.gaps[at].begin, b.gaps[at].end);
  const auto rest = b.gaps.begin() + static_cast<std::ptrdiff_t>(at) + 1;
  const auto old_end = b.gaps.begin() + b.count;
  if (with.size() == 2) std::copy_backward(rest, old_end, old_end + 1);
  if (with.empty()) std::copy(rest, old_end, rest - 1);
  std::copy(with.begin(), with.end(), b.gaps.begin() + static_cast<std::ptrdiff_t>(at));
  if (count < b.count) b.gaps[count] = Gap{};
  b.count = static_cast<std::uint32_t>(count);
  // Unless the gap taken was the block's longest, the longest stays. What
  // is left of the gap that never ends is the longest while it is longer
  // than the cycles before it, which every other gap lies within.
  if (taken >= b.longest) {
    const Gap last = b.gaps[b.count - 1];
    if (last.end == NEVER && last.end - last.begin >= last.begin) {
      b.longest = last.end - last.begin;
    } else {
      b.measure();
    }
  }
  refresh(tile, block);
}

void FreeSlots::occupy(std::size_t index, std::uint64_t begin, std::uint64_t end) {
  Tile& tile = tiles_[index];
  const std::size_t block = block_of(tile, begin);
  const Block& b = tile.blocks[block];
  const std::size_t at = std::max<std::uint32_t>(b.begun_by(begin), 1) - 1;
  const Gap gap = b.gaps[at];
  std::array<Gap, 2> rest{};
  std::size_t kept = 0;
  if (begin - gap.begin >= tile.shortest) rest[kept++] = {gap.begin, static_cast<std::uint32_t>(begin)};
  if (gap.end - end >= tile.shortest || gap.end == NEVER) rest[kept++] = {static_cast<std::uint32_t>(end), gap.end};
  if (gap.end == NEVER) open_from_[index] = end;
  replace(tile, block, at, std::span(rest).first(kept));
}

}  // namespace velquor::compose
