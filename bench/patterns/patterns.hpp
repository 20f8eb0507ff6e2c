#pragma once

// The exchange patterns the composer is measured on, each on the first
// `tiles` logical tiles so that tests can compose small versions of them.
// Sources lie outside the receive window (from 0x1000 up, packed per
// sender); every receiver's destinations are distinct, packed from 0x50000
// in the order of the transfers.

#include <velquor/exchange.hpp>

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace velquor::patterns {

/// Every tile but 0 sends 4 words to tile 0.
[[nodiscard]] std::vector<Transfer> gather(std::uint16_t tiles);
/// Tile 0 sends 16 words to every other tile.
[[nodiscard]] std::vector<Transfer> scatter(std::uint16_t tiles);
/// One 64-word multicast from tile 0 to all others.
[[nodiscard]] std::vector<Transfer> broadcast(std::uint16_t tiles);
/// For each group g, tile size * g sends 128 words to the size - 1 tiles after it.
[[nodiscard]] std::vector<Transfer> groups(std::uint16_t count, std::uint16_t size);
/// Each tile sends to `fan` distinct random other tiles, 1 to 200 words each.
[[nodiscard]] std::vector<Transfer> random(std::uint16_t tiles, std::uint16_t fan, std::uint32_t seed);
/// Tile k sends 256 words to tile k + 1, after the transfer into k, from the
/// buffer it received into.
[[nodiscard]] std::vector<Transfer> relay_chain(std::uint16_t length);
/// Tile k sends 256 words to tile k + 1 (mod tiles), double-buffered: no `after`.
[[nodiscard]] std::vector<Transfer> ring(std::uint16_t tiles);
/// A rows x columns grid, cell (r, c) on tile columns * r + c, not periodic:
/// each cell sends 32 words to each of its up to 4 neighbours.
[[nodiscard]] std::vector<Transfer> halo(std::uint16_t rows, std::uint16_t columns);
/// The halo of a rows x columns window at the corner of a grid `width`
/// cells wide: cell (r, c) on tile width * r + c.
[[nodiscard]] std::vector<Transfer> halo_window(std::uint16_t rows, std::uint16_t columns, std::uint16_t width);
/// Every ordered pair of tiles, 4 words.
[[nodiscard]] std::vector<Transfer> all_to_all(std::uint16_t tiles);
/// A binary tree broadcast of 256 words: tile k forwards to 2k + 1 and
/// 2k + 2, after the transfer into k.
[[nodiscard]] std::vector<Transfer> relay_tree(std::uint16_t tiles);
/// A row multicast: each cell of a rows x columns grid (cell (r, c) on tile
/// columns * r + c) sends `words` words to every other cell of its row, as
/// a matrix product broadcasts.
[[nodiscard]] std::vector<Transfer> row_multicast(std::uint16_t rows, std::uint16_t columns, std::uint32_t words);
/// A ring all-reduce on tiles 0 to `tiles` - 1: a reduce-scatter, then an
/// all-gather, each of tiles - 1 steps; in every step tile k sends `words`
/// words to k + 1, after the transfer of the step before into k, from the
/// buffer it wrote.
[[nodiscard]] std::vector<Transfer> ring_all_reduce(std::uint16_t tiles, std::uint32_t words);
/// The same ring all-reduce on the tiles of `ring`, in its order.
[[nodiscard]] std::vector<Transfer> ring_all_reduce_on(std::span<const std::uint16_t> ring, std::uint32_t words);
/// An all-to-all inside each of `groups` groups of `size` consecutive tiles.
[[nodiscard]] std::vector<Transfer> group_all_to_all(std::uint16_t groups, std::uint16_t size, std::uint32_t words);
/// An all-to-all inside each run of `size` tiles of `tiles`.
[[nodiscard]] std::vector<Transfer> group_all_to_all_on(std::span<const std::uint16_t> tiles, std::uint16_t size,
                                                        std::uint32_t words);
/// A stencil on a rows x columns grid, cell (r, c) on tile columns * r + c:
/// each cell sends `words` words to each of its 4 neighbours, 8 with
/// `diagonals`, wrapping around the edges with `torus`.
[[nodiscard]] std::vector<Transfer> stencil(std::uint16_t rows, std::uint16_t columns, std::uint32_t words,
                                            bool diagonals, bool torus);
/// `count` distinct tiles of the first `of`, drawn in a fixed order from `seed`.
[[nodiscard]] std::vector<std::uint16_t> scattered_tiles(std::uint16_t count, std::uint16_t of, std::uint32_t seed);
/// A skewed dispatch: `transfers` transfers of 1 to 4 words between tiles
/// drawn at random, a quarter of them into `hot` tiles spread over the board.
[[nodiscard]] std::vector<Transfer> skewed_dispatch(std::uint16_t tiles, std::uint32_t transfers, std::uint16_t hot,
                                                    std::uint32_t seed);
/// A small exchange of `transfers` transfers among 2 to `max_tiles` tiles
/// drawn from the whole board: one to three receivers each, lengths from 1
/// to 300 words, and about one transfer in six `after` an earlier one.
[[nodiscard]] std::vector<Transfer> small_random(std::uint32_t seed, std::uint32_t transfers, std::uint32_t max_tiles);

}  // namespace velquor::patterns
