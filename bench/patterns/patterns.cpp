/*
 * Turns a pattern's sizes, and for some a seed, into a list of transfers with addresses and
 * dependencies filled in. A pattern function feeds a local Builder one add at a time and hands out
 * the list with take. Order matters: a transfer's position is its name and the number that `after`
 * entries refer to, and it also decides where data lands in each receiver's window. The relaying
 * patterns work out these positions and buffer addresses themselves, so a changed loop order must
 * be matched there.
 */
#include "patterns.hpp"

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <utility>

namespace velquor::patterns {

namespace {

// Both bases are byte addresses, while the per-tile counters in Builder count words, hence the
// factor 4 where they are combined.
constexpr std::uint32_t SOURCE_BASE = 0x1000;
constexpr std::uint32_t WINDOW_BASE = 0x50000;

// Packs sources per sender and destinations per receiver in the order the
// transfers are added.
class Builder {
 public:
  // An explicit `source` skips bump, so forwarding a received buffer uses up none of the sender's
  // own source space.
  void add(std::uint16_t sender, std::vector<std::uint16_t> receivers, std::uint32_t words,
           std::vector<std::size_t> after = {}, std::optional<std::uint32_t> source = std::nullopt) {
    Transfer transfer;
    transfer.name = std::to_string(transfers_.size());
    transfer.sender = sender;
    transfer.words = words;
    transfer.source = source ? *source : SOURCE_BASE + 4 * bump(sent_, sender, words);
    std::uint32_t offset = 0;
    // A transfer has one destination for all its receivers, so it starts at the fullest one's
    // offset and leaves a gap in the others. With receivers at 4 and 10 words and 16 more to come,
    // the offset is 10, the destination 0x50028, and both counters go to 26.
    for (const std::uint16_t r : receivers) offset = std::max(offset, at(received_, r));
    // Plain indexing is in range here because `at` has grown the vector for each receiver in the
    // loop above.
    for (const std::uint16_t r : receivers) received_[r] = offset + words;
    transfer.destination = WINDOW_BASE + 4 * offset;
    transfer.receivers = std::move(receivers);
    transfer.after = std::move(after);
    transfers_.push_back(std::move(transfer));
  }

  // Room for `count` transfers at once: growing by doubling would hold the
  // old and the new array together.
  void reserve(std::size_t count) { transfers_.reserve(count); }

  // The word counters stay behind, so after restore packing continues where it stopped. The whole
  // list has to come back before the next add, since names are taken from its size.
  [[nodiscard]] std::vector<Transfer> take() { return std::move(transfers_); }

  // Goes on after `take`, with the transfers it gave.
  void restore(std::vector<Transfer> transfers) { transfers_ = std::move(transfers); }

 private:
  // Grows the table on first use of a tile, with a count of 0. The reference holds only until the
  // next call, which may resize the vector.
  static std::uint32_t& at(std::vector<std::uint32_t>& used, std::uint16_t tile) {
    if (used.size() <= tile) used.resize(tile + 1u, 0);
    return used[tile];
  }
  static std::uint32_t bump(std::vector<std::uint32_t>& used, std::uint16_t tile, std::uint32_t words) {
    std::uint32_t& next = at(used, tile);
    // Returns the old count and stores the new one: at 4, adding 16 words gives 4 and leaves 20.
    return std::exchange(next, next + words);
  }

  std::vector<Transfer> transfers_;
  std::vector<std::uint32_t> sent_;
  std::vector<std::uint32_t> received_;
};

}  // namespace

std::vector<Transfer> gather(std::uint16_t tiles) {
  Builder builder;
  for (std::uint16_t t = 1; t < tiles; ++t) builder.add(t, {0}, 4);
  return builder.take();
}

std::vector<Transfer> scatter(std::uint16_t tiles) {
  Builder builder;
  for (std::uint16_t t = 1; t < tiles; ++t) builder.add(0, {t}, 16);
  return builder.take();
}

std::vector<Transfer> broadcast(std::uint16_t tiles) {
  Builder builder;
  std::vector<std::uint16_t> receivers;
  for (std::uint16_t t = 1; t < tiles; ++t) receivers.push_back(t);
  builder.add(0, std::move(receivers), 64);
  return builder.take();
}

std::vector<Transfer> groups(std::uint16_t count, std::uint16_t size) {
  Builder builder;
  for (std::uint16_t g = 0; g < count; ++g) {
    // With size 4, group 2 has head 8 and receivers 9, 10 and 11.
    const auto head = static_cast<std::uint16_t>(size * g);
    std::vector<std::uint16_t> receivers;
    for (std::uint16_t k = 1; k < size; ++k) receivers.push_back(static_cast<std::uint16_t>(head + k));
    builder.add(head, std::move(receivers), 128);
  }
  return builder.take();
}

std::vector<Transfer> random(std::uint16_t tiles, std::uint16_t fan, std::uint32_t seed) {
  Builder builder;
  std::mt19937 engine(seed);
  // An offset of 1 to tiles - 1, taken modulo tiles, cannot lead back to the sender: of 5 tiles,
  // tile 3 with offset 4 gives 2. This needs at least two tiles.
  std::uniform_int_distribution<std::uint32_t> other(1, tiles - 1u);
  std::uniform_int_distribution<std::uint32_t> size(1, 200);
  for (std::uint16_t t = 0; t < tiles; ++t) {
    std::vector<std::uint16_t> chosen;
    // Repeats are drawn again, so `fan` must be at most tiles - 1 for the loop to end.
    while (chosen.size() < fan) {
      const auto r = static_cast<std::uint16_t>((t + other(engine)) % tiles);
      if (std::ranges::find(chosen, r) == chosen.end()) chosen.push_back(r);
    }
    // One transfer per receiver rather than a multicast, so each gets its own length.
    for (const std::uint16_t r : chosen) builder.add(t, {r}, size(engine));
  }
  return builder.take();
}

std::vector<Transfer> relay_chain(std::uint16_t length) {
  Builder builder;
  for (std::uint16_t k = 0; k < length; ++k) {
    if (k == 0) {
      builder.add(0, {1}, 256);
    } else {
      // Transfer k - 1 is the one into tile k, and as a tile receives just once here, its data
      // lies at WINDOW_BASE. Transfer 2, from tile 2 to 3, thus waits for transfer 1.
      builder.add(k, {static_cast<std::uint16_t>(k + 1)}, 256, {k - 1u}, WINDOW_BASE);
    }
  }
  return builder.take();
}

std::vector<Transfer> ring(std::uint16_t tiles) {
  Builder builder;
  for (std::uint16_t k = 0; k < tiles; ++k) builder.add(k, {static_cast<std::uint16_t>((k + 1u) % tiles)}, 256);
  return builder.take();
}

std::vector<Transfer> halo(std::uint16_t rows, std::uint16_t columns) { return halo_window(rows, columns, columns); }

std::vector<Transfer> halo_window(std::uint16_t rows, std::uint16_t columns, std::uint16_t width) {
  Builder builder;
  // With width 10, cell (1, 2) is tile 12, whatever the number of columns in the window. Signed
  // coordinates let the callers below form r - 1 and c - 1 before the cast.
  const auto cell = [&](int r, int c) { return static_cast<std::uint16_t>(width * r + c); };
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      if (r > 0) builder.add(cell(r, c), {cell(r - 1, c)}, 32);
      if (r + 1 < rows) builder.add(cell(r, c), {cell(r + 1, c)}, 32);
      if (c > 0) builder.add(cell(r, c), {cell(r, c - 1)}, 32);
      if (c + 1 < columns) builder.add(cell(r, c), {cell(r, c + 1)}, 32);
    }
  }
  return builder.take();
}

std::vector<Transfer> all_to_all(std::uint16_t tiles) {
  Builder builder;
  // The count is exact, 12 for 4 tiles, and is multiplied as size_t.
  builder.reserve(std::size_t{tiles} * (tiles - 1u));
  for (std::uint16_t s = 0; s < tiles; ++s) {
    for (std::uint16_t r = 0; r < tiles; ++r) {
      if (r != s) builder.add(s, {r}, 4);
    }
  }
  return builder.take();
}

std::vector<Transfer> relay_tree(std::uint16_t tiles) {
  Builder builder;
  // Tile j is reached by transfer j - 1, as the loop starts at 1. For j = 5 the parent is 2, so
  // transfer 4 waits for transfer 1.
  for (std::uint16_t j = 1; j < tiles; ++j) {
    const auto parent = static_cast<std::uint16_t>((j - 1) / 2);
    if (parent == 0) {
      builder.add(0, {j}, 256);
    } else {
      builder.add(parent, {j}, 256, {parent - 1u}, WINDOW_BASE);  // transfer parent - 1 goes into parent
    }
  }
  return builder.take();
}

std::vector<Transfer> row_multicast(std::uint16_t rows, std::uint16_t columns, std::uint32_t words) {
  Builder builder;
  for (std::uint16_t r = 0; r < rows; ++r) {
    for (std::uint16_t c = 0; c < columns; ++c) {
      std::vector<std::uint16_t> receivers;
      for (std::uint16_t other = 0; other < columns; ++other) {
        if (other != c) receivers.push_back(static_cast<std::uint16_t>(columns * r + other));
      }
      // With three or more columns, the cell in column c lands at word offset c * words in its
      // whole row, because the fullest receiver sets the offset. Each tile's window keeps a gap at
      // its own column.
      builder.add(static_cast<std::uint16_t>(columns * r + c), std::move(receivers), words);
    }
  }
  return builder.take();
}

std::vector<Transfer> ring_all_reduce(std::uint16_t tiles, std::uint32_t words) {
  std::vector<std::uint16_t> ring(tiles);
  for (std::uint16_t k = 0; k < tiles; ++k) ring[k] = k;
  return ring_all_reduce_on(ring, words);
}

std::vector<Transfer> ring_all_reduce_on(std::span<const std::uint16_t> ring, std::uint32_t words) {
  const auto tiles = static_cast<std::uint16_t>(ring.size());
  Builder builder;
  std::vector<Transfer> steps;
  // Step s: tile k sends to k + 1, after the transfer of step s - 1 into k,
  // from the buffer that transfer wrote (reduced in place).
  const std::size_t step_count = 2 * (tiles - 1u);
  std::vector<std::size_t> into(tiles, 0);  // the transfer of the last step into each tile
  // Byte address of the last buffer received, indexed like `into` by position in the ring, not by
  // tile number.
  std::vector<std::uint32_t> buffer(tiles, 0);
  for (std::size_t s = 0; s < step_count; ++s) {
    // Kept apart from `into`, which is still read during this step; writing there directly would
    // make tile k + 1 wait for a transfer of the same step.
    std::vector<std::size_t> now(tiles, 0);
    for (std::uint16_t k = 0; k < tiles; ++k) {
      const auto next = static_cast<std::uint16_t>((k + 1u) % tiles);
      if (s == 0) {
        builder.add(ring[k], {ring[next]}, words);
      } else {
        builder.add(ring[k], {ring[next]}, words, {into[k]}, buffer[k]);
      }
      // Each step adds exactly `tiles` transfers, so with 4 tiles, step 2 and k = 1 this is
      // transfer 9, into position 2.
      now[next] = s * tiles + k;
    }
    into = now;
    // The destinations are known only once add has packed them, so the list is taken out to read
    // them and put back before the next step.
    const std::vector<Transfer> made = builder.take();
    for (std::uint16_t k = 0; k < tiles; ++k) buffer[(k + 1u) % tiles] = made[s * tiles + k].destination;
    builder.restore(made);
  }
  return builder.take();
}

std::vector<Transfer> group_all_to_all(std::uint16_t groups, std::uint16_t size, std::uint32_t words) {
  std::vector<std::uint16_t> tiles(std::size_t{groups} * size);
  for (std::size_t k = 0; k < tiles.size(); ++k) tiles[k] = static_cast<std::uint16_t>(k);
  return group_all_to_all_on(tiles, size, words);
}

std::vector<Transfer> group_all_to_all_on(std::span<const std::uint16_t> tiles, std::uint16_t size, std::uint32_t words) {
  Builder builder;
  // A last run shorter than `size` is left out: 10 tiles in runs of 4 give runs at 0 and 4. `size`
  // must be at least 1, as it is also the stride.
  for (std::size_t g = 0; g + size <= tiles.size(); g += size) {
    for (std::uint16_t a = 0; a < size; ++a) {
      for (std::uint16_t b = 0; b < size; ++b) {
        if (a != b) builder.add(tiles[g + a], {tiles[g + b]}, words);
      }
    }
  }
  return builder.take();
}

std::vector<Transfer> stencil(std::uint16_t rows, std::uint16_t columns, std::uint32_t words, bool diagonals,
                              bool torus) {
  Builder builder;
  // Row and column steps; the four straight ones come first so that the loop can stop at 4 when
  // diagonals are off.
  constexpr int STEPS[8][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      std::vector<std::uint16_t> sent;
      for (int d = 0; d < (diagonals ? 8 : 4); ++d) {
        int nr = r + STEPS[d][0];
        int nc = c + STEPS[d][1];
        if (torus) {
          // The size is added first because -1 % rows is negative in C++; with 3 rows, -1 becomes
          // 2.
          nr = (nr + rows) % rows;
          nc = (nc + columns) % columns;
        } else if (nr < 0 || nr >= rows || nc < 0 || nc >= columns) {
          continue;
        }
        const auto to = static_cast<std::uint16_t>(columns * nr + nc);
        // A torus narrower than three cells meets a neighbour twice.
        if (to == columns * r + c || std::ranges::find(sent, to) != sent.end()) continue;
        sent.push_back(to);
        builder.add(static_cast<std::uint16_t>(columns * r + c), {to}, words);
      }
    }
  }
  return builder.take();
}

std::vector<std::uint16_t> scattered_tiles(std::uint16_t count, std::uint16_t of, std::uint32_t seed) {
  std::vector<std::uint16_t> tiles(of);
  for (std::uint16_t k = 0; k < of; ++k) tiles[k] = k;
  std::mt19937 engine(seed);
  // A partial Fisher-Yates shuffle: step k fixes position k by a draw from the places k to the
  // end. For the same `of` and seed, a smaller count therefore gives a prefix of a larger one.
  for (std::size_t k = 0; k < count && k + 1 < tiles.size(); ++k) {
    const std::size_t pick = k + std::uniform_int_distribution<std::size_t>(0, tiles.size() - 1 - k)(engine);
    std::swap(tiles[k], tiles[pick]);
  }
  tiles.resize(std::min<std::size_t>(count, of));
  return tiles;
}

std::vector<Transfer> skewed_dispatch(std::uint16_t tiles, std::uint32_t transfers, std::uint16_t hot,
                                      std::uint32_t seed) {
  Builder builder;
  builder.reserve(transfers);
  std::mt19937 engine(seed);
  const auto pick = [&](std::uint32_t low, std::uint32_t high) {
    return std::uniform_int_distribution<std::uint32_t>(low, high)(engine);
  };
  for (std::uint32_t index = 0; index < transfers; ++index) {
    const auto sender = static_cast<std::uint16_t>(pick(0, tiles - 1u));
    std::uint16_t receiver = sender;
    while (receiver == sender) {
      // One draw in four picks a hot tile, spaced tiles / hot apart: 0, 368, 736 and 1104 for 4 of
      // 1472. The other draws can hit one too. A receiver equal to the sender repeats the whole
      // choice; this needs two or more tiles and `hot` from 1 to tiles.
      receiver = static_cast<std::uint16_t>(pick(0, 3) == 0 ? pick(0, hot - 1u) * (tiles / hot) : pick(0, tiles - 1u));
    }
    builder.add(sender, {receiver}, pick(1, 4));
  }
  return builder.take();
}

std::vector<Transfer> small_random(std::uint32_t seed, std::uint32_t transfers, std::uint32_t max_tiles) {
  std::mt19937 random(seed);
  const auto pick = [&](std::uint32_t low, std::uint32_t high) {
    return std::uniform_int_distribution<std::uint32_t>(low, high)(random);
  };
  std::vector<std::uint16_t> tiles;
  const std::uint32_t tile_count = pick(2, std::max<std::uint32_t>(2, max_tiles));
  // Tiles are redrawn until distinct, so `max_tiles` must not exceed the 1472 numbers available.
  while (tiles.size() < tile_count) {
    const auto tile = static_cast<std::uint16_t>(pick(0, 1471));
    if (std::ranges::find(tiles, tile) == tiles.end()) tiles.push_back(tile);
  }
  static constexpr std::uint32_t LENGTHS[] = {1, 3, 7, 16, 64, 150, 300};
  Builder builder;
  for (std::uint32_t index = 0; index < transfers; ++index) {
    const std::uint16_t sender = tiles[pick(0, tile_count - 1)];
    // Capped at the number of other tiles, without which the loop below could not end; two tiles
    // always give a fan of 1.
    const std::uint32_t fan = std::min(pick(1, 3), tile_count - 1);
    std::vector<std::uint16_t> receivers;
    while (receivers.size() < fan) {
      const std::uint16_t tile = tiles[pick(0, tile_count - 1)];
      if (tile != sender && std::ranges::find(receivers, tile) == receivers.end()) receivers.push_back(tile);
    }
    std::vector<std::size_t> after;
    // The upper bound 6 is the last index of LENGTHS and has to follow its size.
    const std::uint32_t words = LENGTHS[pick(0, 6)];
    // The index test comes first so that index - 1 cannot wrap. Only earlier transfers are named,
    // so dependencies form no cycle. Adding or moving a draw changes what a seed produces from
    // there on.
    if (index > 0 && pick(0, 5) == 0) after.push_back(pick(0, index - 1));
    builder.add(sender, std::move(receivers), words, std::move(after));
  }
  return builder.take();
}

}  // namespace velquor::patterns
