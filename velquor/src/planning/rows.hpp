#pragma once

// Writing exchange rows: instructions one after another from word 0, the
// return instruction after them, then zeros.

#include <velquor/encoding.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iosfwd>

namespace velquor::detail {

/// One send word moves at most 64 words; a send-off continues with the rest.
inline constexpr std::uint32_t SEND_WORDS = 64;
/// Operand of every XPIC delay that times the words after the first.
inline constexpr std::uint32_t XPIC_STAGE_OPERAND = 0x640;

/// Writes a sender row: entry, a wait of `sender_delay` + 1 cycles unless it
/// is -1, the send of the first 64 words in `first_direction`, a send-off of
/// the rest in `continuation_direction`, a trailing delay that pads a short
/// program to 6 cycles, and the return. `sender_delay` is at least -1, so the
/// send-off and the trailing delay never both apply. Every word of the row is
/// stored at a fixed place, so the row goes straight into the caller's result.
inline void write_sender_row(ExchangeRow& row, std::int32_t sender_delay, std::uint32_t count,
                             std::uint32_t first_direction, std::uint32_t continuation_direction) noexcept {
  const std::uint32_t wait = delay(static_cast<std::uint32_t>(sender_delay));
  // In range: count - 1 < 64, the direction is 1, 2 or 3, base word 0.
  const std::uint32_t send = *encode_send(std::min(count, SEND_WORDS) - 1, first_direction, 0);
  // Pads a short transfer so that the sender's program spans 6 cycles.
  const std::int32_t trailing_delay = 4 - sender_delay - static_cast<std::int32_t>(count);
  const bool has_tail = count > SEND_WORDS || trailing_delay >= 0;
  const std::uint32_t tail = count > SEND_WORDS ? send_off(count - SEND_WORDS - 1, continuation_direction, 0)
                                                : delay(static_cast<std::uint32_t>(trailing_delay));
  constexpr std::uint32_t ENTRY = ROW_ENTRY_INSTRUCTION;
  constexpr std::uint32_t RETURN = ROW_RETURN_INSTRUCTION;
  if (sender_delay >= 0) {
    row = has_tail ? ExchangeRow{ENTRY, wait, send, tail, RETURN, 0, 0, 0, 0}
                   : ExchangeRow{ENTRY, wait, send, RETURN, 0, 0, 0, 0, 0};
  } else {
    row = has_tail ? ExchangeRow{ENTRY, send, tail, RETURN, 0, 0, 0, 0, 0}
                   : ExchangeRow{ENTRY, send, RETURN, 0, 0, 0, 0, 0, 0};
  }
}

/// Writes `[w0, w1, ...]` in decimal.
void write_row(std::ostream& out, const ExchangeRow& row);

}  // namespace velquor::detail
