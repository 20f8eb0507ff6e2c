#pragma once

// The priority of the composer's scheduler: which transfer placement takes
// next. Every strategy places a transfer only after every transfer it
// follows; each is deterministic.

#include "crew.hpp"
#include "model.hpp"
#include "placement.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace velquor::compose {

/// How the next transfer is chosen.
enum class Strategy : std::uint8_t {
  /// The order of the description (respecting `after`).
  Description,
  /// The transfers whose busiest tile carries the most role cycles first;
  /// among equals, the one whose receives run longest past its start.
  BusiestFirst,
  /// Rounds: a transfer waits for the next round while its sender already
  /// receives in this one, so tiles that send early and tiles that receive
  /// early alternate. After 64 rounds the rest keep their order.
  Rounds,
  /// The transfers with the longest road still ahead first: their own span
  /// and, through `after`, every follower's after them. What something
  /// follows always has the longer road, so `after` holds by itself.
  LongestRoad,
  /// The transfers of the busiest senders first; among equals, those into
  /// the busiest receivers. A send is short beside a receive: a busy tile
  /// that sends first keeps its receives together, back to back.
  SendersFirst,
  /// Rounds of a matching, taken in the order of `after`: each transfer
  /// takes the first round in which its sender sends nothing else and none
  /// of its receivers receives anything else (a tile may send and receive
  /// in one round: its send is short beside a receive), and the rounds are
  /// placed in turn, the busiest tiles first within each. An all-to-all
  /// falls into a round-robin, a ring's steps into rounds of their own.
  Matching,
  /// Rounds of pairs, taken busiest first: each transfer takes the first
  /// round in which none of its tiles plays another role, so that a grid's
  /// halo falls into a round per direction and parity, a ring into two.
  Pairs,
  /// The transfer that can start earliest next; among equals, the one of
  /// the busiest tile, then the one whose receives run longest.
  /// Given up where it would cost more than a few probes per transfer.
  EarliestFirst,
};

/// Schedules the whole exchange with one strategy, or nothing when the
/// strategy gives up. `after_order` respects `after`.
[[nodiscard]] std::optional<Schedule> schedule_with(const Model& model, std::span<const std::uint32_t> after_order,
                                     Strategy strategy);

/// Told, on the calling thread, after each strategy in the order of the
/// strategies: how many have been tried, of how many, and the earliest
/// horizon so far.
using StrategyReport = std::function<void(std::uint32_t tried, std::uint32_t strategies, std::uint64_t horizon)>;

/// The schedule with the earliest horizon over the strategies (the first
/// among equals), taken in the order above until one meets `bound`. Past
/// `EARLIEST_FIRST_PIECES` pieces the earliest-first strategy is not used. The
/// strategies run on the crew's threads; the schedule is the same for any
/// number of them. Past `EXHAUSTIVE_PIECES` pieces only the senders-first
/// order is tried.
[[nodiscard]] Schedule best_schedule(const Model& model, std::span<const std::uint32_t> after_order,
                                     std::uint64_t bound, Crew& crew, const StrategyReport& report = {});

/// Up to this many pieces, several strategies are tried.
inline constexpr std::size_t EXHAUSTIVE_PIECES = 100'000;
/// Up to this many pieces, the earliest-first strategy is tried.
inline constexpr std::size_t EARLIEST_FIRST_PIECES = 20'000;

}  // namespace velquor::compose
