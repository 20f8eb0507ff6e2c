// Fuzz target: on-chip planning (point-to-point, multicast), the row
// operations (patching, offsets, finalizing) and the program builder.
// Plans are checked for well-formed rows, exact event horizons and exact
// errors; in-place operations must change exactly what they document, or
// nothing when they fail.

#include "check.hpp"
#include "values.hpp"

#include <velquor/explaining.hpp>
#include <velquor/planning.hpp>
#include <velquor/scheduling.hpp>

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace {

using namespace velquor;
using velquor::fuzz::edgy_u32;

// The topology is built on the first call and then shared by later fuzz inputs, so it is handed
// out as const: a change made under one input would carry over into the next.
const Topology& quarn() {
  static const Topology topology = Topology::quarn();
  return topology;
}

// Unwraps the event count and treats an error as a failed check, so call it only on words whose
// horizon must be computable. Where an error is a legitimate outcome, the checks compare
// plan_event_cycles results directly.
std::uint32_t horizon(std::span<const std::uint32_t> words) {
  const auto cycles = plan_event_cycles(words);
  FUZZ_CHECK_OK(cycles);
  return *cycles;
}

// Index of the first return word, or the row size.
std::size_t return_index(const ExchangeRow& row) {
  // With no return word the result equals row.size(), so callers must test for that before they
  // index with it.
  return static_cast<std::size_t>(std::find(row.begin(), row.end(), ROW_RETURN_INSTRUCTION) - row.begin());
}

// An executable row from word `first` on: the entry word, instructions with
// neither entry nor return word among them, one return word, zeros after it.
void check_well_formed(const ExchangeRow& row, std::size_t first = 0) {
  // A nonzero `first` serves the point-to-point receiver row, whose word 0 is a patch index and
  // whose entry word sits at 1.
  FUZZ_CHECK(row[first] == ROW_ENTRY_INSTRUCTION);
  const std::size_t end = return_index(row);
  // The return word is searched from word 0, not from `first`, so a return word that comes before
  // the entry word also fails here.
  FUZZ_CHECK(end > first && end < row.size());
  for (std::size_t i = first + 1; i < end; ++i) FUZZ_CHECK(row[i] != ROW_ENTRY_INSTRUCTION && row[i] != 0);
  for (std::size_t i = end + 1; i < row.size(); ++i) FUZZ_CHECK(row[i] == 0);
}

// The span points into `row` without copying it, so the row must outlive the result.
std::span<const std::uint32_t> tail(const ExchangeRow& row, std::size_t first) {
  return std::span<const std::uint32_t>(row).subspan(first);
}

// A word likely to matter to the row operations.
std::uint32_t palette_word(FuzzedDataProvider& input) {
  switch (input.ConsumeIntegralInRange<unsigned>(0, 9)) {
    case 0: return ROW_ENTRY_INSTRUCTION;
    case 1: return ROW_RETURN_INSTRUCTION;
    case 2: return 0;
    case 3: return delay(edgy_u32(input));
    case 4: return delay_pic(edgy_u32(input), edgy_u32(input), edgy_u32(input));
    case 5: return delay_xpic(edgy_u32(input), edgy_u32(input), edgy_u32(input));
    case 6: return send_off(edgy_u32(input), edgy_u32(input), edgy_u32(input));
    // Random operand bits are merged in outside the opcode mask, so the word still matches as a
    // send whatever the input supplies.
    case 7: return SEND_OPCODE | (input.ConsumeIntegral<std::uint32_t>() & ~LONG_OPCODE_MASK);
    // The range straddles 8, the bound that check_finalize applies to word 0, so such a word can
    // be either a valid or an invalid patch index.
    case 8: return input.ConsumeIntegralInRange<std::uint32_t>(0, 12);
    default: return input.ConsumeIntegral<std::uint32_t>();
  }
}

ExchangeRow palette_row(FuzzedDataProvider& input) {
  ExchangeRow row{};
  for (auto& word : row) word = palette_word(input);
  return row;
}

// ---------------------------------------------------------------------------
// Row operations, each against its documented effect
// ---------------------------------------------------------------------------

void check_patch_sender(ExchangeRow row, std::uint32_t byte_address) {
  // `row` is already the caller's copy, so patching it leaves the caller's row alone. This second
  // copy is the reference that the result is compared with.
  const ExchangeRow before = row;
  const auto result = patch_sender_address(row, byte_address);
  // The expected target is the first send word of the unpatched row; later send words must stay as
  // they are.
  const auto send = std::find_if(before.begin(), before.end(),
                                 [](std::uint32_t word) { return (word & LONG_OPCODE_MASK) == SEND_OPCODE; });
  // The address is stored in words, in 18 bits, so the highest byte address accepted is 0x3FFFF *
  // 4 = 0xFFFFC. A row without a send word gives the same Address error as a bad address.
  if (byte_address % 4 != 0 || byte_address / 4 > 0x3FFFF || send == before.end()) {
    FUZZ_CHECK(!result);
    FUZZ_CHECK_ERROR(result, e == ExchangeError::Address(byte_address));
    FUZZ_CHECK(row == before);
    return;
  }
  FUZZ_CHECK_OK(result);
  const auto index = static_cast<std::size_t>(send - before.begin());
  for (std::size_t i = 0; i < row.size(); ++i) {
    // The mask clears bits 3 to 20 and keeps the three direction bits below them. Byte address
    // 0x1000 is word 0x400, which lands in the instruction as 0x2000.
    FUZZ_CHECK(row[i] == (i == index ? (before[i] & 0xFFE00007u) | (byte_address / 4 << 3) : before[i]));
  }
  // Whole results are compared rather than unwrapped counts, because a palette row need not have a
  // computable horizon; an error must then stay the same error.
  FUZZ_CHECK(plan_event_cycles(row) == plan_event_cycles(before));
}

void check_patch_receiver(ExchangeRow row, std::uint32_t byte_address) {
  const ExchangeRow before = row;
  const auto result = patch_receiver_address(row, byte_address);
  const auto pic = std::find_if(before.begin(), before.end(),
                                [](std::uint32_t word) { return (word & 0xFC000000u) == 0x60000000u; });
  // The window runs from 0x50000 to 0x50000 + 4 * 0x1FFF = 0x57FFC. The lower bound is tested
  // first, so the subtraction that follows cannot wrap below zero.
  if (byte_address < 0x50000 || byte_address % 4 != 0 || (byte_address - 0x50000) / 4 > 0x1FFF || pic == before.end()) {
    FUZZ_CHECK(!result);
    FUZZ_CHECK_ERROR(result, e == ExchangeError::Address(byte_address));
    FUZZ_CHECK(row == before);
    return;
  }
  FUZZ_CHECK_OK(result);
  const auto index = static_cast<std::size_t>(pic - before.begin());
  const std::uint32_t window_word = (byte_address - 0x50000) / 4;
  for (std::size_t i = 0; i < row.size(); ++i) {
    // Bits 0 to 12 take the word index within the window, bits 14 and 16 are set, and everything
    // else, bits 13 and 15 included, is kept. Byte address 0x50010 gives index 4, so 0x14004 is
    // merged in.
    FUZZ_CHECK(row[i] == (i == index ? (before[i] & 0xFFFEA000u) | 0x14000u | window_word : before[i]));
  }
  FUZZ_CHECK(plan_event_cycles(row) == plan_event_cycles(before));
  // A second patch leaves what a single patch with the second address leaves.
  ExchangeRow once = before;
  ExchangeRow twice = row;
  // The result stays aligned and inside the window, and it differs from the first address, because
  // 7w + 1 and w differ by the odd number 6w + 1. Index 4 gives 29, which is address 0x50074.
  // Without a different address the comparison below would prove nothing.
  const std::uint32_t other = 0x50000 + 4 * ((window_word * 7 + 1) & 0x1FFF);
  FUZZ_CHECK(patch_receiver_address(once, other) && patch_receiver_address(twice, other));
  FUZZ_CHECK(once == twice);
}

// Offsets `row` by `cycles` and checks the result; returns the row as it is afterwards.
ExchangeRow check_offset(ExchangeRow row, std::uint32_t cycles) {
  const ExchangeRow before = row;
  const auto result = offset_plan(row, cycles);
  // Zero cycles succeeds before the row is looked at, so even a row without entry or return word
  // is accepted and left unchanged.
  if (cycles == 0) {
    FUZZ_CHECK_OK(result);
    FUZZ_CHECK(row == before);
    return row;
  }
  const std::size_t end = return_index(before);
  // The offset inserts one word, so there must be a free place behind the return word. The limit
  // of 0x80000 cycles corresponds to a delay operand of 0x7FFFF.
  if (before[0] != ROW_ENTRY_INSTRUCTION || end == before.size() || end + 1 >= before.size() || cycles > 0x80000) {
    FUZZ_CHECK(!result);
    FUZZ_CHECK(row == before);
    // The order of these branches fixes which error wins when a row has several faults: entry
    // first, then return, then range, which covers both a full row and too many cycles.
    if (before[0] != ROW_ENTRY_INSTRUCTION) {
      FUZZ_CHECK_ERROR(result, e == ExchangeError::Schedule("plan offset entry"));
    } else if (end == before.size()) {
      FUZZ_CHECK_ERROR(result, e == ExchangeError::Schedule("plan offset return"));
    } else {
      FUZZ_CHECK_ERROR(result, e == ExchangeError::Schedule("plan offset range"));
    }
    return row;
  }
  FUZZ_CHECK_OK(result);
  // A delay with operand n lasts n + 1 cycles, hence the minus one: an offset of 5 inserts
  // delay(4).
  FUZZ_CHECK(row[0] == ROW_ENTRY_INSTRUCTION && row[1] == delay(cycles - 1));
  // The body and the return word move up one place, and the word behind the return word is
  // overwritten. With the return at 4, words 2 to 5 come from 1 to 4, old word 5 is lost, and
  // words from 6 on stay put.
  for (std::size_t i = 2; i <= end + 1; ++i) FUZZ_CHECK(row[i] == before[i - 1]);
  for (std::size_t i = end + 2; i < row.size(); ++i) FUZZ_CHECK(row[i] == before[i]);
  // On a row whose word after the return is 0, the horizon grows by exactly `cycles`.
  if (before[end + 1] == 0) {
    const auto old_cycles = plan_event_cycles(before);
    const auto new_cycles = plan_event_cycles(row);
    // The sum is formed in 64 bits so that the comparison itself cannot wrap.
    FUZZ_CHECK(old_cycles && new_cycles && std::uint64_t{*new_cycles} == std::uint64_t{*old_cycles} + cycles);
  }
  return row;
}

void check_finalize(const ExchangeRow& row, std::uint16_t source_physical) {
  const ExchangeRow before = row;
  const auto result = finalize_point_receiver(row, source_physical);
  FUZZ_CHECK(row == before);
  // Word 0 selects one of the eight words after it, so it must be 0 to 7, and the source id has to
  // fit 13 bits. Both faults give the same error.
  if (row[0] >= 8 || source_physical > 0x1FFF) {
    FUZZ_CHECK(!result);
    FUZZ_CHECK_ERROR(result, e == ExchangeError::Schedule("point receiver patch index"));
    return;
  }
  FUZZ_CHECK_OK(result);
  for (std::size_t i = 0; i < 8; ++i) {
    const std::uint32_t word = row[i + 1];
    // The index word is dropped, so word i of the result comes from word i + 1 of the row. With
    // index 2, row word 3 has its low 13 bits replaced and becomes result word 2.
    FUZZ_CHECK((*result)[i] == (i == row[0] ? (word & 0xFFFFE000u) | source_physical : word));
  }
  // Dropping the index word leaves one place free at the end, which must be filled with 0.
  FUZZ_CHECK((*result)[8] == 0);
}

// ---------------------------------------------------------------------------
// The builder
// ---------------------------------------------------------------------------

struct Builder {
  // Its words and event_cycles are read directly by the checks, which compare them before and
  // after each call.
  PlanProgramBuilder builder;

  // Appends `row`; checks the documented outcome. True when it was appended.
  bool append(const ExchangeRow& row) {
    // A full copy is taken because a refused row must leave both the words and the cycle count as
    // they were.
    const PlanProgramBuilder before = builder;
    const auto result = builder.append_scheduled_row(row);
    FUZZ_TRACE("append_scheduled_row([%08X %08X %08X ...]) at %u: %s", row[0], row[1], row[2], before.event_cycles,
               result ? "ok" : "error");
    const std::size_t end = return_index(row);
    if (!result) {
      FUZZ_CHECK(builder.words == before.words && builder.event_cycles == before.event_cycles);
      if (row[0] != ROW_ENTRY_INSTRUCTION) {
        FUZZ_CHECK_ERROR(result, e == ExchangeError::Schedule("exchange row entry"));
      } else if (end == row.size()) {
        FUZZ_CHECK_ERROR(result, e == ExchangeError::Schedule("exchange row return"));
      } else {
        // An empty builder has nothing to collide with, so a row that has both entry and return
        // word must be accepted there. The remaining errors need cycles that are already laid.
        FUZZ_CHECK(before.event_cycles != 0);
        const auto body = std::span<const std::uint32_t>(row).subspan(1, end - 1);
        // Words that advance by 0 cycles take no time, so the first word with a nonzero advance
        // decides whether the row can follow what is laid.
        const auto timed =
            std::find_if(body.begin(), body.end(), [](std::uint32_t word) { return instruction_advance(word) != 0; });
        if (timed == body.end()) {
          FUZZ_CHECK_ERROR(result, e == ExchangeError::Schedule("exchange row has no timed event"));
        } else if (instruction_advance(*timed) <= before.event_cycles) {
          FUZZ_CHECK_ERROR(result, e == ExchangeError::Schedule("overlapping tile exchange roles"));
        } else {
          // At this point either error is accepted; the check does not work out which of the two
          // applies.
          FUZZ_CHECK_ERROR(result, e == ExchangeError::Schedule("first scheduled event is not a delay") ||
                                       e == ExchangeError::Schedule("plan event horizon overflow"));
        }
      }
      return false;
    }
    FUZZ_CHECK(row[0] == ROW_ENTRY_INSTRUCTION && end < row.size());
    // Neither the entry nor the return word is appended: a row with its return at 5 adds 4 words.
    FUZZ_CHECK(builder.words.size() == before.words.size() + end - 1);
    FUZZ_CHECK(std::equal(before.words.begin(), before.words.end(), builder.words.begin()));
    FUZZ_CHECK(builder.event_cycles == horizon(builder.words));
    // Every event keeps the cycle its row gave it: the program now ends where the row's body ends.
    const auto body_cycles = plan_event_cycles(std::span<const std::uint32_t>(row).subspan(1, end - 1));
    FUZZ_CHECK(body_cycles.has_value());
    // The cycles of a row are absolute and do not add to those laid: with 100 cycles laid, a row
    // body that spans 250 brings the program to 250, not 350.
    FUZZ_CHECK(builder.event_cycles == *body_cycles);
    return true;
  }

  void finish(std::uint32_t program_horizon, bool planner_rows_only) {
    // Both values are read before finish is called on the moved builder, whose contents must not
    // be relied on afterwards. The caller has to replace this object before it appends again.
    const std::uint32_t laid = builder.event_cycles;
    const std::size_t laid_words = builder.words.size();
    auto result = std::move(builder).finish(program_horizon);
    FUZZ_TRACE("finish(%u) at %u: %s", program_horizon, laid, result ? "ok" : "error");
    // A horizon equal to the cycles laid is valid; only an earlier one is refused.
    if (program_horizon < laid) {
      FUZZ_CHECK(!result);
      FUZZ_CHECK_ERROR(result, e == ExchangeError::Schedule("plan horizon precedes tile events"));
      return;
    }
    FUZZ_CHECK_OK(result);
    const std::vector<std::uint32_t>& program = *result;
    FUZZ_CHECK(program.size() >= laid_words + 1);
    FUZZ_CHECK(program.front() == ROW_ENTRY_INSTRUCTION && program.back() == ROW_RETURN_INSTRUCTION);
    FUZZ_CHECK(horizon(program) == program_horizon);
    // A palette row may hold further entry words ahead of its return word, so the exact counts
    // hold only for programs made from planner rows.
    if (planner_rows_only) {
      FUZZ_CHECK(std::count(program.begin(), program.end(), ROW_ENTRY_INSTRUCTION) == 1);
      FUZZ_CHECK(std::count(program.begin(), program.end(), ROW_RETURN_INSTRUCTION) == 1);
    }
  }
};

// ---------------------------------------------------------------------------
// Planners
// ---------------------------------------------------------------------------

std::uint16_t pick_tile(FuzzedDataProvider& input, std::size_t tile_count) {
  // Half of the choices aim at a valid tile, one takes any 16-bit value, and one lands on the
  // first three numbers past the end, where an off-by-one bound would show.
  switch (input.ConsumeIntegralInRange<unsigned>(0, 3)) {
    case 0: return input.ConsumeIntegral<std::uint16_t>();
    case 1: return static_cast<std::uint16_t>(tile_count + input.ConsumeIntegralInRange<unsigned>(0, 2));
    default:
      // An empty topology has no valid tile, and tile_count - 1 would wrap, so 0 is returned and
      // left for the planner to refuse.
      return tile_count == 0
                 ? 0
                 : input.ConsumeIntegralInRange<std::uint16_t>(0, static_cast<std::uint16_t>(tile_count - 1));
  }
}

std::uint32_t pick_count(FuzzedDataProvider& input) {
  switch (input.ConsumeIntegralInRange<unsigned>(0, 3)) {
    case 0: return input.ConsumeIntegralInRange<std::uint32_t>(0, 70);
    case 1: return input.ConsumeIntegralInRange<std::uint32_t>(4140, 4150);
    case 2: return input.ConsumeIntegralInRange<std::uint32_t>(0, 4200);
    default: return edgy_u32(input);
  }
}

// The row operations and the builder on a freshly planned executable row.
void exercise_row(FuzzedDataProvider& input, ExchangeRow row) {
  // The patch checks work on copies, so both start from the planned row. The first offset is kept,
  // which means that the second one is applied to a row that already begins with an inserted
  // delay.
  check_patch_sender(row, edgy_u32(input));
  check_patch_receiver(
      row, input.ConsumeBool() ? 0x50000 + input.ConsumeIntegralInRange<std::uint32_t>(0, 0x8010) : edgy_u32(input));
  row = check_offset(row, input.ConsumeBool() ? input.ConsumeIntegralInRange<std::uint32_t>(0, 6000) : edgy_u32(input));
  // The upper end is one past the largest offset that is accepted, 0x80000.
  check_offset(row, input.ConsumeIntegralInRange<std::uint32_t>(0, 0x80001));
}

// Point-to-point, with every later step of a point-to-point transfer.
void point_to_point(FuzzedDataProvider& input, const Topology& topology, std::vector<ExchangeRow>& rows) {
  const std::uint16_t sender = pick_tile(input, topology.tile_count());
  // Half of the time the receiver is the next tile number; for sender 65535 the cast wraps it to
  // 0.
  const std::uint16_t receiver =
      input.ConsumeBool() ? static_cast<std::uint16_t>(sender + 1) : pick_tile(input, topology.tile_count());
  const std::uint32_t count = pick_count(input);
  const auto plan = topology.point_to_point(sender, receiver, count);
  FUZZ_TRACE("point_to_point(%u, %u, %u): %s", sender, receiver, count, plan ? "ok" : "error");
  // Planning the same transfer twice must give the same plan or the same error.
  FUZZ_CHECK(plan == topology.point_to_point(sender, receiver, count));

  // The order of these refusals is part of what is checked: count, then equal tiles, then tile
  // range, then sender delay. Two equal tiles that are both out of range must therefore report
  // DuplicateTile.
  if (count == 0 || count > MAX_TRANSFER_WORDS) {
    FUZZ_CHECK(!plan);
    FUZZ_CHECK_ERROR(plan, e == ExchangeError::Count(count));
    return;
  }
  if (sender == receiver) {
    FUZZ_CHECK(!plan);
    FUZZ_CHECK_ERROR(plan, e == ExchangeError::DuplicateTile());
    return;
  }
  if (sender >= topology.tile_count() || receiver >= topology.tile_count()) {
    FUZZ_CHECK(!plan);
    // When both tiles are out of range, the error names the sender.
    FUZZ_CHECK_ERROR(plan, e == ExchangeError::Tile(sender >= topology.tile_count() ? sender : receiver));
    return;
  }
  const std::uint32_t sender_physical = topology.logical_to_physical[sender];
  const std::uint32_t receiver_physical = topology.logical_to_physical[receiver];
  // A delay of n lasts n + 1 cycles, so -1 is the lowest valid value and means that sending starts
  // at cycle 0. A mux time of 20 gives a delay of 91 and a first word at cycle 92.
  const std::int32_t sender_delay = 111 - time_to_mux(sender_physical, receiver_physical);
  if (sender_delay < -1 || sender_delay > 0x7FFFF) {
    FUZZ_CHECK(!plan);
    FUZZ_CHECK_ERROR(plan, e == ExchangeError::Schedule("sender delay"));
    return;
  }
  FUZZ_CHECK_OK(plan);

  check_well_formed(plan->sender);
  FUZZ_CHECK(plan->receiver[0] == 1);
  check_well_formed(plan->receiver, 1);
  const auto receiver_phase = static_cast<std::int64_t>(2 * (receiver_physical >> 6));
  // The sender ends one cycle per word after its start, but never before cycle 6. A delay of 91
  // with 8 words ends at 100; a start at cycle 0 with 3 words still ends at 6.
  FUZZ_CHECK(horizon(plan->sender) == std::max<std::int64_t>(sender_delay + 1 + std::int64_t{count}, 6));
  if (receiver_phase + 51 <= 127) {  // the PIC count holds the phase
    // Physical tile 200 has phase 2 * 3 = 6, so 8 words give 170 + 6 + 8 = 184.
    FUZZ_CHECK(horizon(tail(plan->receiver, 1)) == 170 + receiver_phase + count);
  }

  // The first word leaves at cycle sender_delay + 1, in the route's direction;
  // the send words carry `count` words in all.
  std::uint32_t cycle = 0;
  std::uint32_t sent = 0;
  bool first_send = true;
  for (const std::uint32_t word : plan->sender) {
    const std::uint32_t masked = word & LONG_OPCODE_MASK;
    // A transfer may be split over several send words, including the send-off form, so both kinds
    // count towards the total; the first one has to be a plain send.
    if (masked == SEND_OPCODE || masked == layout::SEND_OFF_OPCODE) {
      if (first_send) {
        FUZZ_CHECK(masked == SEND_OPCODE);
        FUZZ_CHECK(static_cast<std::int64_t>(cycle) == sender_delay + 1);
        FUZZ_CHECK((word & 7) == direction(sender_physical, receiver_physical));
        first_send = false;
      }
      // A send word advances the clock by one cycle for each word it sends, so its advance doubles
      // as its word count.
      sent += instruction_advance(word);
    }
    // The clock moves after the checks above, so `cycle` is the start of the current instruction
    // while they run.
    cycle += instruction_advance(word);
  }
  FUZZ_CHECK(sent == count);

  // The mask keeps the id within the 13 bits that finalizing accepts.
  const auto executable = finalize_point_receiver(plan->receiver, static_cast<std::uint16_t>(sender_physical & 0x1FFF));
  FUZZ_CHECK_OK(executable);
  check_well_formed(*executable);
  // The receiver row carries patch index 1, so the source id must turn up in word 1 of the
  // finished row.
  FUZZ_CHECK((*executable)[1] == (0x641C0000u | (sender_physical & 0x1FFF)));
  FUZZ_CHECK(horizon(*executable) == horizon(tail(plan->receiver, 1)));
  check_finalize(plan->receiver, input.ConsumeIntegral<std::uint16_t>());

  // The receiver row before finalizing takes an address patch like any other.
  check_patch_receiver(plan->receiver, 0x50000 + 4 * input.ConsumeIntegralInRange<std::uint32_t>(0, 0x2000));
  // The row still starts with its patch index here, so a nonzero offset meets the entry rule,
  // while 0 must leave it unchanged.
  check_offset(plan->receiver, input.ConsumeIntegralInRange<std::uint32_t>(0, 3));

  exercise_row(input, plan->sender);
  exercise_row(input, *executable);
  rows.push_back(plan->sender);
  // The finalized row is stored instead of plan->receiver, because the builder requires an entry
  // word at the front.
  rows.push_back(*executable);
}

std::vector<std::uint16_t> pick_receivers(FuzzedDataProvider& input, std::uint16_t sender, std::size_t tile_count) {
  std::vector<std::uint16_t> receivers;
  if (input.ConsumeBool()) {
    // A run of consecutive tiles, skipping the sender: up to the whole board.
    const std::uint16_t first = pick_tile(input, tile_count);
    const auto length = input.ConsumeIntegralInRange<unsigned>(0, 1500);
    const auto stride = input.ConsumeIntegralInRange<unsigned>(1, 64);
    for (unsigned i = 0; i < length; ++i) {
      // The cast wraps past 65535, so a long run can come back to tiles it already holds: with
      // stride 64, i = 1024 yields `first` again.
      const auto tile = static_cast<std::uint16_t>(first + i * stride);
      // The sender is sometimes left in on purpose, so that the refusal of a sender among its own
      // receivers is reached.
      if (tile != sender || input.ConsumeBool()) receivers.push_back(tile);
    }
  } else {
    const auto length = input.ConsumeIntegralInRange<unsigned>(0, 40);
    for (unsigned i = 0; i < length; ++i) {
      // About one entry in sixteen repeats an earlier one, which the planner must refuse as a
      // duplicate.
      if (!receivers.empty() && input.ConsumeIntegralInRange<unsigned>(0, 15) == 0) {
        receivers.push_back(receivers[input.ConsumeIntegralInRange<std::size_t>(0, receivers.size() - 1)]);
      } else {
        receivers.push_back(pick_tile(input, tile_count));
      }
    }
  }
  return receivers;
}

void multicast(FuzzedDataProvider& input, const Topology& topology, std::vector<ExchangeRow>& rows) {
  const std::uint16_t sender = pick_tile(input, topology.tile_count());
  const std::vector<std::uint16_t> receivers = pick_receivers(input, sender, topology.tile_count());
  const std::uint32_t count = pick_count(input);
  const std::uint32_t offset =
      input.ConsumeBool() ? input.ConsumeIntegralInRange<std::uint32_t>(0, 4100) : edgy_u32(input);
  const auto plan = topology.multicast(sender, receivers, count, offset);
  FUZZ_TRACE("multicast(%u, %zu receivers from %u, %u, %u): %s", sender, receivers.size(),
             receivers.empty() ? 0u : receivers[0], count, offset, plan ? "ok" : "error");
  FUZZ_CHECK(plan == topology.multicast(sender, receivers, count, offset));
  // With a valid count and sender, the explanation names a receiver exactly
  // when the multicast refuses the list.
  if (count != 0 && count <= MAX_TRANSFER_WORDS && sender < topology.tile_count()) {
    FUZZ_CHECK(explain_receiver_set(topology, sender, receivers).has_value() ==
               (!plan && plan.error() == ExchangeError::ReceiverSet()));
  }

  // The refusals are expected in this order: count, sender tile, receiver set, start cycle,
  // receive cycle. A bad count therefore hides every later fault.
  if (count == 0 || count > MAX_TRANSFER_WORDS) {
    FUZZ_CHECK(!plan);
    FUZZ_CHECK_ERROR(plan, e == ExchangeError::Count(count));
    return;
  }
  if (sender >= topology.tile_count()) {
    FUZZ_CHECK(!plan);
    FUZZ_CHECK_ERROR(plan, e == ExchangeError::Tile(sender));
    return;
  }
  // Seeding the set with the sender makes a sender among the receivers fail the insert just as a
  // repeated receiver does.
  std::set<std::uint16_t> used{sender};
  bool valid_set = !receivers.empty();
  for (const std::uint16_t receiver : receivers) {
    if (!valid_set) break;
    valid_set = receiver < topology.tile_count() && used.insert(receiver).second;
  }
  if (!valid_set) {
    FUZZ_CHECK(!plan);
    FUZZ_CHECK_ERROR(plan, e == ExchangeError::ReceiverSet());
    return;
  }
  const std::uint32_t sender_physical = topology.logical_to_physical[sender];
  std::vector<std::int32_t> mux_times;
  for (const std::uint16_t receiver : receivers) {
    mux_times.push_back(time_to_mux(sender_physical, topology.logical_to_physical[receiver]));
  }
  if (mux_times.empty()) return;  // an empty receiver list was refused above
  // A negative mux time would put a receive before cycle 0, so the start moves up by the most
  // negative one. Times of -3 and 10 give a natural start of 3; with an offset of 5, sending
  // starts at 8 and the receives fall on 5 and 18. The 64-bit type holds the sum for any 32-bit
  // offset.
  const std::int64_t natural_start = std::max<std::int64_t>(0, -*std::min_element(mux_times.begin(), mux_times.end()));
  const std::int64_t start_cycle = natural_start + offset;
  if (start_cycle > 4095) {
    FUZZ_CHECK(!plan);
    FUZZ_CHECK_ERROR(plan, e == ExchangeError::Schedule("multicast start cycle"));
    return;
  }
  // The receiver with the largest mux time is the last to receive, so checking it covers the
  // others.
  if (start_cycle + *std::max_element(mux_times.begin(), mux_times.end()) > 4095) {
    FUZZ_CHECK(!plan);
    FUZZ_CHECK_ERROR(plan, e == ExchangeError::Schedule("multicast receive cycle"));
    return;
  }
  FUZZ_CHECK_OK(plan);

  check_well_formed(plan->sender);
  FUZZ_CHECK(horizon(plan->sender) == std::max<std::int64_t>(6, start_cycle + count));
  // A start at cycle 0 needs no delay word, so the send follows the entry word directly; otherwise
  // one delay comes between them.
  const std::size_t send_index = start_cycle == 0 ? 1 : 2;
  FUZZ_CHECK((plan->sender[send_index] & LONG_OPCODE_MASK) == SEND_OPCODE);
  // A single receiver gets the direction of its route, while several receivers need the value 3.
  const std::uint32_t expected_direction =
      receivers.size() == 1 ? direction(sender_physical, topology.logical_to_physical[receivers[0]]) : 3;
  FUZZ_CHECK((plan->sender[send_index] & 7) == expected_direction);
  // The words ahead of the send must take up exactly the start cycle, which pins the first word
  // sent to that cycle.
  FUZZ_CHECK(plan_event_cycles(tail(plan->sender, 0).first(send_index)) == static_cast<std::uint32_t>(start_cycle));

  FUZZ_CHECK(plan->receivers.size() == receivers.size());
  for (std::size_t i = 0; i < receivers.size(); ++i) {
    const ExchangeRow& row = plan->receivers[i];
    const std::uint32_t receiver_physical = topology.logical_to_physical[receivers[i]];
    const auto receive_cycle = static_cast<std::uint32_t>(start_cycle + mux_times[i]);
    const std::uint32_t receiver_phase = 2 * (receiver_physical >> 6);
    check_well_formed(row);
    FUZZ_CHECK(row[1] == delay_xpic(receive_cycle, 0, sender_physical));
    // A single-word transfer needs one instruction less, so its return word sits at 4 instead of
    // 5.
    FUZZ_CHECK(return_index(row) == (count == 1 ? 4u : 5u));
    if (receiver_phase + 51 <= 127 && sender_physical <= 0x1FFF) {
      // A receive at cycle 8 with phase 6 and 10 words ends at 8 + 6 + 10 + 58 = 82.
      FUZZ_CHECK(horizon(row) == receive_cycle + receiver_phase + count + 58);
    }
  }

  exercise_row(input, plan->sender);
  // The receiver list is known to be non-empty here, so size() - 1 cannot wrap.
  const std::size_t pick = input.ConsumeIntegralInRange<std::size_t>(0, receivers.size() - 1);
  exercise_row(input, plan->receivers[pick]);
  rows.push_back(plan->sender);
  rows.push_back(plan->receivers[pick]);
}

// A small topology of the caller's own: any size, tiles anywhere on the 11 bits that route timing reads.
Topology custom_topology(FuzzedDataProvider& input) {
  Topology topology;
  // The size may be 0, and ids are drawn independently, so two logical tiles can share one
  // physical tile.
  topology.logical_to_physical.resize(input.ConsumeIntegralInRange<std::size_t>(0, 48));
  for (auto& tile : topology.logical_to_physical) tile = input.ConsumeIntegralInRange<std::uint16_t>(0, 2047);
  return topology;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  std::optional<Topology> custom;
  if (input.ConsumeIntegralInRange<unsigned>(0, 7) == 0) custom = custom_topology(input);
  // The reference points into `custom` when that is set, so `custom` must not be reassigned while
  // the steps run.
  const Topology& topology = custom ? *custom : quarn();

  std::vector<ExchangeRow> rows;  // executable planner rows, for the builder
  bool planner_rows_only = true;
  Builder builder;
  for (int step = 0; step < 16 && input.remaining_bytes() > 0; ++step) {
    switch (input.ConsumeIntegralInRange<unsigned>(0, 7)) {
      case 0: point_to_point(input, topology, rows); break;
      case 1: multicast(input, topology, rows); break;
      case 2: {
        const ExchangeRow row = palette_row(input);
        check_patch_sender(row, edgy_u32(input));
        check_patch_receiver(row, input.ConsumeBool() ? 0x50000 + input.ConsumeIntegralInRange<std::uint32_t>(0, 0x8010)
                                                      : edgy_u32(input));
        check_offset(row,
                     input.ConsumeBool() ? input.ConsumeIntegralInRange<std::uint32_t>(0, 0x80001) : edgy_u32(input));
        check_finalize(row, input.ConsumeBool() ? input.ConsumeIntegralInRange<std::uint16_t>(0, 0x2001)
                                                : input.ConsumeIntegral<std::uint16_t>());
        break;
      }
      case 3: {
        ExchangeRow row = palette_row(input);
        // A random first word would mostly fail the entry check, so half of these rows get a real
        // entry word and can reach the later ones.
        if (input.ConsumeBool()) row[0] = ROW_ENTRY_INSTRUCTION;
        // The flag is cleared even if the row is then refused, which merely skips the exact counts
        // in finish.
        planner_rows_only = false;
        builder.append(row);
        break;
      }
      case 4:
      case 5:
        // A stored row can be picked more than once, so rows that overlap what is already laid
        // come up too.
        if (!rows.empty()) builder.append(rows[input.ConsumeIntegralInRange<std::size_t>(0, rows.size() - 1)]);
        break;
      case 6: {
        std::vector<std::uint32_t> words(input.ConsumeIntegralInRange<std::size_t>(0, 9000),
                                         input.ConsumeBool() ? 0x40A7FFFFu : 0x67FFC640u);
        if (!words.empty()) words[0] = palette_word(input);
        // The sum is kept in 64 bits so that it can pass 0xFFFFFFFF; plan_event_cycles must then
        // report an overflow instead of a wrapped count.
        std::uint64_t sum = 0;
        for (const std::uint32_t word : words) sum += instruction_advance(word);
        const auto cycles = plan_event_cycles(words);
        FUZZ_TRACE("plan_event_cycles(%zu words): %s", words.size(), cycles ? "ok" : "error");
        if (sum > 0xFFFFFFFFu) {
          FUZZ_CHECK(!cycles);
          FUZZ_CHECK_ERROR(cycles, e == ExchangeError::Schedule("plan event horizon overflow"));
        } else {
          FUZZ_CHECK(cycles && *cycles == sum);
        }
        break;
      }
      default: {
        const std::uint32_t laid = builder.builder.event_cycles;
        // One choice lands at or after the cycles laid, unless the sum wraps; the other can also
        // fall before them, so finish sees horizons it must refuse.
        const std::uint32_t target =
            input.ConsumeBool() ? laid + input.ConsumeIntegralInRange<std::uint32_t>(0, 0x100000) : edgy_u32(input);
        builder.finish(target, planner_rows_only);
        // finish has moved the builder away, so a fresh one starts the next program, and the
        // planner-only flag starts over with it.
        builder = Builder{};
        planner_rows_only = true;
        break;
      }
    }
  }
  return 0;
}
