/*
 * Edits exchange rows that are already encoded. An address goes into the first matching send or
 * PIC delay word, a later start becomes one extra delay behind the entry, and a point receiver row
 * becomes executable once the sender's tile is filled in. Each function finishes its checks before
 * its first write, so a refused row stays unchanged. A point receiver row goes through
 * finalize_point_receiver before offset_plan, which wants the entry instruction in word 0.
 */
#include <velquor/planning.hpp>

#include <algorithm>

namespace velquor {
namespace {

// Send words hold an 18-bit word address.
constexpr std::uint32_t SEND_BASE_KEEP = ~layout::SEND_BASE.mask();
// The receiver patch writes the window word into bits 0 to 12 and sets bits
// 14 and 16 (0x14000, the window's first word address); bits 13, 15 and 17
// of the operand stay as they were.
constexpr std::uint32_t PIC_WINDOW_KEEP = 0xFFFEA000;
constexpr std::uint32_t RECEIVE_WINDOW_BASE_WORD = RECEIVE_WINDOW_BASE / 4;
// The point-to-point receiver patch writes the sender's tile into 13 bits.
constexpr std::uint32_t SOURCE_TILE_FIELD = layout::XPIC_OPERAND.mask();
constexpr std::uint32_t MAX_OFFSET_CYCLES = layout::DELAY_CYCLES.max() + 1;

bool is_send(std::uint32_t word) noexcept { return (word & LONG_OPCODE_MASK) == SEND_OPCODE; }
bool is_pic_delay(std::uint32_t word) noexcept { return (word & layout::PIC_OPCODE_MASK) == layout::PIC_OPCODE; }

}  // namespace

std::expected<void, ExchangeError> patch_sender_address(ExchangeRow& row, std::uint32_t byte_address) noexcept {
  const std::uint32_t word_address = byte_address >> 2;
  // Only the first word with the send opcode is patched. A row without one gives the same address
  // error as a misaligned or too large address.
  const auto send = std::find_if(row.begin(), row.end(), is_send);
  if (byte_address % 4 != 0 || word_address > layout::SEND_BASE.max() || send == row.end()) {
    return std::unexpected(ExchangeError::Address(byte_address));
  }
  *send = (*send & SEND_BASE_KEEP) | layout::SEND_BASE.place(word_address);
  return {};
}

std::expected<void, ExchangeError> patch_receiver_address(ExchangeRow& row, std::uint32_t byte_address) noexcept {
  // The lower bound is tested first because the subtraction is unsigned and would wrap below the
  // window. An address 8 bytes above the base gives window word 2.
  if (byte_address < RECEIVE_WINDOW_BASE || byte_address % 4 != 0 ||
      (byte_address - RECEIVE_WINDOW_BASE) / 4 >= RECEIVE_WINDOW_WORDS) {
    return std::unexpected(ExchangeError::Address(byte_address));
  }
  const std::uint32_t window_word = (byte_address - RECEIVE_WINDOW_BASE) / 4;
  const auto pic = std::find_if(row.begin(), row.end(), is_pic_delay);
  if (pic == row.end()) return std::unexpected(ExchangeError::Address(byte_address));
  *pic = (*pic & PIC_WINDOW_KEEP) | RECEIVE_WINDOW_BASE_WORD | window_word;
  return {};
}

std::expected<void, ExchangeError> offset_plan(ExchangeRow& row, std::uint32_t cycles) noexcept {
  if (cycles == 0) return {};
  if (row[0] != ROW_ENTRY_INSTRUCTION) return std::unexpected(ExchangeError::Schedule("plan offset entry"));
  const auto end = static_cast<std::size_t>(std::find(row.begin(), row.end(), ROW_RETURN_INSTRUCTION) - row.begin());
  if (end == row.size()) return std::unexpected(ExchangeError::Schedule("plan offset return"));
  // The shift needs one spare word behind the return: a return at word 4 moves to word 5, while
  // one in the last word has nowhere to go.
  if (end + 1 >= row.size() || cycles > MAX_OFFSET_CYCLES) {
    return std::unexpected(ExchangeError::Schedule("plan offset range"));
  }
  // Words 1..end move up by one; the word after the return (0) is overwritten.
  std::copy_backward(row.begin() + 1, row.begin() + static_cast<std::ptrdiff_t>(end) + 1,
                     row.begin() + static_cast<std::ptrdiff_t>(end) + 2);
  row[1] = delay(cycles - 1);
  return {};
}

std::expected<ExchangeRow, ExchangeError> finalize_point_receiver(const ExchangeRow& row,
                                                                  std::uint16_t source_physical) noexcept {
  const std::uint32_t patch_index = row[0];
  if (patch_index >= row.size() - 1 || source_physical > SOURCE_TILE_FIELD) {
    return std::unexpected(ExchangeError::Schedule("point receiver patch index"));
  }
  // Dropping word 0 moves the other words down by one, and the patch index counts in the shifted
  // row: index 1 names the word stored at row[2]. The last word has no source and stays 0.
  ExchangeRow executable{};
  std::copy(row.begin() + 1, row.end(), executable.begin());
  executable[patch_index] = (executable[patch_index] & ~SOURCE_TILE_FIELD) | source_physical;
  return executable;
}

}  // namespace velquor
