#pragma once

// Writing an exchange row: instructions are stored one after another from a
// cursor; every word after the return instruction stays 0.

#include <velquor/encoding.hpp>

#include <cstddef>
#include <cstdint>
#include <iosfwd>

namespace velquor::detail {

class RowWriter {
 public:
  /// Starts writing `row` at word `first` (the row must be zeroed).
  constexpr RowWriter(ExchangeRow& row, std::size_t first) noexcept : row_(row), cursor_(first) {}
  constexpr void append(std::uint32_t word) noexcept { row_[cursor_++] = word; }

 private:
  ExchangeRow& row_;
  std::size_t cursor_;
};

/// One send word moves at most 64 words; a send-off continues with the rest.
inline constexpr std::uint32_t SEND_WORDS = 64;
/// Operand of every XPIC delay that times the words after the first.
inline constexpr std::uint32_t XPIC_STAGE_OPERAND = 0x640;

/// Writes a sender row (zeroed before): entry, a wait of `sender_delay` + 1
/// cycles unless it is -1, the send of the first 64 words in
/// `first_direction`, a send-off of the rest in `continuation_direction`, a
/// trailing delay that pads a short program to 6 cycles, and the return.
void write_sender_row(ExchangeRow& row, std::int32_t sender_delay, std::uint32_t count,
                      std::uint32_t first_direction, std::uint32_t continuation_direction) noexcept;

/// Writes `[w0, w1, ...]` in decimal.
void write_row(std::ostream& out, const ExchangeRow& row);

}  // namespace velquor::detail
