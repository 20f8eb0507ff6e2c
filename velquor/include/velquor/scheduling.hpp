#pragma once

// Exchange program scheduling: the event horizon of a word sequence, and the
// builder that lays the rows of one tile's several roles onto one timeline.

#include <velquor/encoding.hpp>
#include <velquor/export.hpp>

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

namespace velquor {

/// The event horizon of `words`: the sum of their advances, in cycles.
/// Error: `Schedule("plan event horizon overflow")` when the sum passes 32 bits.
[[nodiscard]] VELQUOR_API std::expected<std::uint32_t, ExchangeError> plan_event_cycles(
    std::span<const std::uint32_t> words) noexcept;

/// Lays executable rows of one tile onto one event timeline, each event still
/// on the cycle its plan gave it, then closes the program at a common horizon.
/// Append the rows in the order of the tile's roles, earliest first, then call
/// `std::move(builder).finish(horizon)`. A failed call leaves the builder as
/// it was.
struct VELQUOR_API PlanProgramBuilder {
  /// The program laid so far; a new builder holds only the entry word.
  std::vector<std::uint32_t> words{ROW_ENTRY_INSTRUCTION};
  /// The event horizon of `words`.
  std::uint32_t event_cycles = 0;

  /// Appends the body of `row` (the words between its entry word and its
  /// first return word). Once the timeline holds events, the row's first
  /// timed word is shortened by the cycles already laid. Errors (Schedule):
  /// "exchange row entry", "exchange row return", "exchange row has no timed
  /// event", "overlapping tile exchange roles" (the row's first event would
  /// end at or before the timeline's end), "first scheduled event is not a
  /// delay", "plan event horizon overflow".
  [[nodiscard]] std::expected<void, ExchangeError> append_scheduled_row(const ExchangeRow& row);

  /// Pads the program with delays to span exactly `horizon` cycles, closes it
  /// with the return word and hands it over. Error:
  /// `Schedule("plan horizon precedes tile events")` when `horizon` is below
  /// `event_cycles`.
  [[nodiscard]] std::expected<std::vector<std::uint32_t>, ExchangeError> finish(std::uint32_t horizon) &&;
};

}  // namespace velquor
