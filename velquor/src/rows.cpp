#include "rows.hpp"

#include <algorithm>
#include <ostream>

namespace velquor::detail {

void write_row(std::ostream& out, const ExchangeRow& row) {
  out << '[';
  for (std::size_t i = 0; i < row.size(); ++i) out << (i == 0 ? "" : ", ") << row[i];
  out << ']';
}

void write_sender_row(ExchangeRow& row, std::int32_t sender_delay, std::uint32_t count,
                      std::uint32_t first_direction, std::uint32_t continuation_direction) noexcept {
  RowWriter writer(row, 0);
  writer.append(ROW_ENTRY_INSTRUCTION);
  if (sender_delay >= 0) writer.append(delay(static_cast<std::uint32_t>(sender_delay)));
  // In range: count - 1 < 64, the direction is 1, 2 or 3, base word 0.
  writer.append(*encode_send(std::min(count, SEND_WORDS) - 1, first_direction, 0));
  if (count > SEND_WORDS) writer.append(send_off(count - SEND_WORDS - 1, continuation_direction, 0));
  // Pads a short transfer so that the sender's program spans 6 cycles.
  const std::int32_t trailing_delay = 4 - sender_delay - static_cast<std::int32_t>(count);
  if (trailing_delay >= 0) writer.append(delay(static_cast<std::uint32_t>(trailing_delay)));
  writer.append(ROW_RETURN_INSTRUCTION);
}

}  // namespace velquor::detail
