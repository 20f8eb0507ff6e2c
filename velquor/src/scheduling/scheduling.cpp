/*
 * Joins exchange rows into one program that ends at a given cycle. append_scheduled_row strips a
 * row's entry and return, shortens its first timed word by the cycles already used, and adds the
 * rest to words, while event_cycles keeps the running total. Rows must therefore arrive in order
 * of time. finish pads up to the horizon, adds one return and moves words out, so it comes last.
 */
#include <velquor/scheduling.hpp>

#include <algorithm>
#include <array>
#include <limits>

namespace velquor {
namespace {

// One delay word waits at most 0x80000 cycles.
constexpr std::uint32_t LONGEST_DELAY = layout::DELAY_CYCLES.max() + 1;

// `base` plus the advances of `words`, or an overflow error.
std::expected<std::uint32_t, ExchangeError> add_advances(std::uint32_t base,
                                                         std::span<const std::uint32_t> words) noexcept {
  // Summed in 64 bits so that passing the 32-bit limit is noticed instead of wrapping.
  std::uint64_t cycles = base;
  for (const std::uint32_t word : words) {
    cycles += instruction_advance(word);
    if (cycles > std::numeric_limits<std::uint32_t>::max()) {
      return std::unexpected(ExchangeError::Schedule("plan event horizon overflow"));
    }
  }
  return static_cast<std::uint32_t>(cycles);
}

}  // namespace

std::expected<std::uint32_t, ExchangeError> plan_event_cycles(std::span<const std::uint32_t> words) noexcept {
  return add_advances(0, words);
}

std::expected<void, ExchangeError> PlanProgramBuilder::append_scheduled_row(const ExchangeRow& row) {
  if (row[0] != ROW_ENTRY_INSTRUCTION) return std::unexpected(ExchangeError::Schedule("exchange row entry"));
  const auto end = std::find(row.begin(), row.end(), ROW_RETURN_INSTRUCTION);
  if (end == row.end()) return std::unexpected(ExchangeError::Schedule("exchange row return"));

  std::array<std::uint32_t, 9> body{};
  const auto length = static_cast<std::size_t>(std::copy(row.begin() + 1, end, body.begin()) - body.begin());
  const std::span<std::uint32_t> body_words(body.data(), length);

  if (event_cycles != 0) {
    // The row's first event ended at cycle first_advance in its plan; laid
    // after event_cycles cycles of earlier roles it waits only the difference.
    const auto first_timed = std::find_if(body_words.begin(), body_words.end(),
                                          [](std::uint32_t word) { return instruction_advance(word) != 0; });
    if (first_timed == body_words.end()) {
      return std::unexpected(ExchangeError::Schedule("exchange row has no timed event"));
    }
    const std::uint32_t first_advance = instruction_advance(*first_timed);
    // Equality is refused too, so the rebased word keeps an advance of at least 1. With 100 cycles
    // used, a first advance of 113 becomes 13.
    if (first_advance <= event_cycles) {
      return std::unexpected(ExchangeError::Schedule("overlapping tile exchange roles"));
    }
    if (auto rebased = set_instruction_advance(*first_timed, first_advance - event_cycles); !rebased) {
      return rebased;
    }
  }

  // The total is checked before either member changes, so a refused row leaves the builder as it
  // was. If 20 cycles follow the 13 above, the total is 133, the row's own length in its plan.
  const auto cycles = add_advances(event_cycles, body_words);
  if (!cycles) return std::unexpected(cycles.error());
  words.insert(words.end(), body_words.begin(), body_words.end());
  event_cycles = *cycles;
  return {};
}

std::expected<std::vector<std::uint32_t>, ExchangeError> PlanProgramBuilder::finish(std::uint32_t horizon) && {
  // Checked first because the subtraction below is unsigned.
  if (horizon < event_cycles) {
    return std::unexpected(ExchangeError::Schedule("plan horizon precedes tile events"));
  }
  // A padding longer than one delay holds takes several full-length delays.
  std::uint32_t padding = horizon - event_cycles;
  // The two extra places are for the last partial delay and the return. Padding of 0x80001 gives
  // one full delay and delay(0), which waits 1 cycle; exactly 0x80000 skips the loop and fits the
  // final delay.
  words.reserve(words.size() + padding / LONGEST_DELAY + 2);
  for (; padding > LONGEST_DELAY; padding -= LONGEST_DELAY) words.push_back(delay(LONGEST_DELAY - 1));
  if (padding != 0) words.push_back(delay(padding - 1));
  words.push_back(ROW_RETURN_INSTRUCTION);
  return std::move(words);
}

}  // namespace velquor
