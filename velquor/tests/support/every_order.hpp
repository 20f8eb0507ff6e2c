#pragma once

// The optimum of a tiny exchange, found apart from the composer: every
// order of the roles on each tile is tried, and for each the earliest
// starts that keep it are found by relaxing the difference constraints it
// gives. Every schedule orders the roles of each tile somehow, and for one
// order the earliest starts end every role as soon as it can end, so the
// least horizon over all orders is the optimum. Only the public timing is
// used: the route's time to the receiver's mux, the receiver's row, the
// lengths of a send and a receive.

#include <velquor/exchange.hpp>
#include <velquor/planning.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <optional>
#include <span>
#include <vector>

namespace velquor::testing {

struct EveryOrder {
  struct Role {
    std::size_t piece = 0;
    std::int64_t offset = 0;  // its hold begins this many cycles past the piece's start
    std::int64_t length = 0;  // cycles held, the cycle after its end included
    bool send = false;        // a send holds its tile to cycle 7 at least
  };
  struct Piece {
    std::size_t transfer = 0;
    std::int64_t natural = 0;  // no receive before cycle 0
    std::int64_t words = 0;
    std::int64_t reach = 0;    // the latest receive end past the start
  };

  std::vector<Piece> pieces;
  std::vector<std::vector<Role>> tiles;  // roles by tile, only tiles with roles
  std::vector<std::vector<std::size_t>> after;  // per transfer, the transfers it follows

  EveryOrder(const Topology& topology, std::span<const Transfer> transfers) {
    std::vector<std::vector<Role>> by_tile(topology.tile_count());
    for (std::size_t t = 0; t < transfers.size(); ++t) {
      const Transfer& transfer = transfers[t];
      after.push_back(transfer.after);
      const std::uint32_t sender = topology.logical_to_physical[transfer.sender];
      for (std::uint32_t done = 0; done < transfer.words; done += MAX_TRANSFER_WORDS) {
        const auto words = static_cast<std::int64_t>(std::min(MAX_TRANSFER_WORDS, transfer.words - done));
        Piece piece{.transfer = t, .natural = 0, .words = words, .reach = 0};
        const std::size_t index = pieces.size();
        by_tile[transfer.sender].push_back({index, 0, words + 1, true});
        for (const std::uint16_t receiver : transfer.receivers) {
          const std::uint32_t physical = topology.logical_to_physical[receiver];
          const std::int64_t mux = time_to_mux(sender, physical);
          const std::int64_t tail = (physical >> 6) * 2 + words + 58;
          piece.natural = std::max(piece.natural, -mux);
          piece.reach = std::max(piece.reach, mux + tail);
          by_tile[receiver].push_back({index, mux + 1, tail, false});
        }
        pieces.push_back(piece);
      }
    }
    for (auto& roles : by_tile) {
      if (!roles.empty()) tiles.push_back(std::move(roles));
    }
  }

  /// How many orders there are: the product of the factorials of each
  /// tile's role count, saturating at `cap`.
  [[nodiscard]] std::uint64_t orders(std::uint64_t cap) const {
    std::uint64_t count = 1;
    for (const auto& roles : tiles) {
      for (std::uint64_t k = 2; k <= roles.size(); ++k) count = std::min(cap, count * k);
    }
    return count;
  }

  /// The optimum horizon.
  [[nodiscard]] std::uint64_t optimum() const {
    std::vector<std::vector<std::size_t>> order(tiles.size());
    for (std::size_t t = 0; t < tiles.size(); ++t) {
      order[t].resize(tiles[t].size());
      std::iota(order[t].begin(), order[t].end(), std::size_t{0});
    }
    std::optional<std::int64_t> best;
    for (;;) {
      if (const auto horizon = horizon_of(order); horizon && (!best || *horizon < *best)) best = horizon;
      std::size_t t = 0;
      while (t < order.size() && !std::next_permutation(order[t].begin(), order[t].end())) ++t;
      if (t == order.size()) break;
    }
    return static_cast<std::uint64_t>(*best);
  }

 private:
  [[nodiscard]] std::int64_t end_of(const Piece& piece, std::int64_t start) const {
    return std::max({start + piece.words, std::int64_t{6}, start + piece.reach});
  }

  // The horizon of the earliest starts that keep these orders, or none when
  // they contradict one another (a cycle of waits).
  [[nodiscard]] std::optional<std::int64_t> horizon_of(const std::vector<std::vector<std::size_t>>& order) const {
    std::vector<std::int64_t> start(pieces.size());
    for (std::size_t p = 0; p < pieces.size(); ++p) start[p] = pieces[p].natural;
    const auto raise = [&](std::size_t p, std::int64_t value) {
      if (value <= start[p]) return false;
      start[p] = value;
      return true;
    };
    for (std::size_t round = 0; round <= pieces.size() + 1; ++round) {
      bool changed = false;
      for (std::size_t t = 0; t < tiles.size(); ++t) {
        for (std::size_t k = 1; k < order[t].size(); ++k) {
          const Role& first = tiles[t][order[t][k - 1]];
          const Role& next = tiles[t][order[t][k]];
          std::int64_t free_from = start[first.piece] + first.offset + first.length;
          if (first.send) free_from = std::max(free_from, std::int64_t{7});
          changed |= raise(next.piece, free_from - next.offset);
        }
      }
      for (std::size_t q = 0; q < pieces.size(); ++q) {
        for (const std::size_t before : after[pieces[q].transfer]) {
          for (std::size_t p = 0; p < pieces.size(); ++p) {
            if (pieces[p].transfer == before) changed |= raise(q, end_of(pieces[p], start[p]) + 1);
          }
        }
      }
      if (!changed) {
        std::int64_t horizon = 0;
        for (std::size_t p = 0; p < pieces.size(); ++p) horizon = std::max(horizon, end_of(pieces[p], start[p]));
        return horizon;
      }
    }
    return std::nullopt;
  }
};

}  // namespace velquor::testing
