#include "free_slots.hpp"

#include <algorithm>

namespace velquor::compose {

namespace {

std::uint32_t length_of(std::uint32_t begin, std::uint32_t end) { return end - begin; }

}  // namespace

FreeSlots::FreeSlots(std::size_t tiles) : tiles_(tiles), open_from_(tiles, 0) {
  for (Tile& tile : tiles_) {
    tile.blocks.resize(1);
    tile.blocks[0].gaps[0] = {0, static_cast<std::uint32_t>(NEVER)};
    tile.blocks[0].count = 1;
    tile.firsts.assign(1, 0);
    rebuild(tile);
  }
}

void FreeSlots::set_shortest_role(std::size_t tile, std::uint64_t cycles) {
  tiles_[tile].shortest = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(cycles, 1, NEVER));
}

// The block whose gaps begin at or before `cycle` last (the first block when
// every gap begins later).
std::size_t FreeSlots::block_of(const Tile& tile, std::uint64_t cycle) {
  const auto after = std::upper_bound(tile.firsts.begin(), tile.firsts.end(), cycle);
  return after == tile.firsts.begin() ? 0 : static_cast<std::size_t>(after - tile.firsts.begin()) - 1;
}

// The first block at or after `from` that holds a gap of `length` cycles:
// up the tree until a right sibling holds one, then down to its leftmost
// such leaf.
std::size_t FreeSlots::next_block(const Tile& tile, std::size_t from, std::uint64_t length) {
  if (from >= tile.blocks.size()) return NONE;
  std::size_t node = tile.leaves + from;
  while (tile.longest[node] < length) {
    while (node & 1) {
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

void FreeSlots::refresh(Tile& tile, std::size_t block) {
  const Block& b = tile.blocks[block];
  std::uint32_t longest = 0;
  for (std::uint32_t i = 0; i < b.count; ++i) longest = std::max(longest, length_of(b.gaps[i].begin, b.gaps[i].end));
  tile.firsts[block] = b.gaps[0].begin;
  std::size_t node = tile.leaves + block;
  if (tile.longest[node] == longest) return;
  tile.longest[node] = longest;
  for (node >>= 1; node > 0; node >>= 1) {
    tile.longest[node] = std::max(tile.longest[2 * node], tile.longest[2 * node + 1]);
  }
}

void FreeSlots::rebuild(Tile& tile) {
  tile.leaves = 1;
  while (tile.leaves < tile.blocks.size()) tile.leaves *= 2;
  tile.longest.assign(2 * tile.leaves, 0);
  tile.firsts.resize(tile.blocks.size());
  for (std::size_t block = 0; block < tile.blocks.size(); ++block) refresh(tile, block);
}

std::uint64_t FreeSlots::first_fit(std::size_t index, std::uint64_t cycle, std::uint64_t length) const {
  // Past the tile's last role everything is free: no search.
  if (cycle >= open_from_[index]) return cycle;
  const Tile& tile = tiles_[index];
  std::size_t block = block_of(tile, cycle);
  const Block& here = tile.blocks[block];
  const Gap* const gaps = here.gaps.data();
  // The gap that may hold `cycle` is the last to begin at or before it.
  auto at = static_cast<std::uint32_t>(
      std::upper_bound(gaps, gaps + here.count, cycle, [](std::uint64_t c, const Gap& gap) { return c < gap.begin; }) -
      gaps);
  if (at > 0 && gaps[at - 1].end > cycle && gaps[at - 1].end - cycle >= length) return cycle;
  for (; at < here.count; ++at) {
    if (length_of(here.gaps[at].begin, here.gaps[at].end) >= length) return here.gaps[at].begin;
  }
  block = next_block(tile, block + 1, length);
  if (block == NONE) return NEVER;
  const Block& later = tile.blocks[block];
  for (std::uint32_t i = 0; i < later.count; ++i) {
    if (length_of(later.gaps[i].begin, later.gaps[i].end) >= length) return later.gaps[i].begin;
  }
  return NEVER;
}

// Puts `with` (zero to two gaps) in place of gap `at` of `block`, splitting
// a full block in two and dropping an empty one.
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
    b.count = static_cast<std::uint32_t>(BLOCK / 2);
    tile.blocks.insert(tile.blocks.begin() + static_cast<std::ptrdiff_t>(block) + 1, upper);
    rebuild(tile);
    if (at >= BLOCK / 2) {
      replace(tile, block + 1, at - BLOCK / 2, with);
    } else {
      replace(tile, block, at, with);
    }
    return;
  }
  std::copy(b.gaps.begin() + static_cast<std::ptrdiff_t>(at) + 1, b.gaps.begin() + b.count,
            b.gaps.begin() + static_cast<std::ptrdiff_t>(at + with.size()));
  std::copy(with.begin(), with.end(), b.gaps.begin() + static_cast<std::ptrdiff_t>(at));
  b.count = static_cast<std::uint32_t>(count);
  refresh(tile, block);
}

void FreeSlots::occupy(std::size_t index, std::uint64_t begin, std::uint64_t end) {
  Tile& tile = tiles_[index];
  const std::size_t block = block_of(tile, begin);
  const Block& b = tile.blocks[block];
  std::size_t at = 0;
  while (at + 1 < b.count && b.gaps[at + 1].begin <= begin) ++at;
  const Gap gap = b.gaps[at];
  std::array<Gap, 2> rest{};
  std::size_t kept = 0;
  if (begin - gap.begin >= tile.shortest) rest[kept++] = {gap.begin, static_cast<std::uint32_t>(begin)};
  if (gap.end - end >= tile.shortest || gap.end == NEVER) rest[kept++] = {static_cast<std::uint32_t>(end), gap.end};
  if (gap.end == NEVER) open_from_[index] = end;
  replace(tile, block, at, std::span(rest).first(kept));
}

}  // namespace velquor::compose
