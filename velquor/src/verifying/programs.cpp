// Reading programs: one walk over each program's words finds its sends and
// receives on the tile's timeline and reports words that fit neither.

#include "context.hpp"

#include <velquor/decoding.hpp>

#include <algorithm>

namespace velquor::detail {
namespace {

// Held in 64 bits, like the walk's `cycle_`, so that an overflow shows in a comparison before
// anything is narrowed to 32 bits.
constexpr std::uint64_t LAST_CYCLE = 0xFFFFFFFF;
constexpr std::size_t ROW_WORDS = 9;
// A point-to-point receiver row carries a patch index below 8 before its entry word.
constexpr std::uint32_t PATCH_INDEX_LIMIT = 8;
// The delay that ends a receive of 52 words or more.
constexpr std::uint32_t LONG_RECEIVE_TAIL = 56;

bool is_pic(std::uint32_t word) { return (word & layout::PIC_OPCODE_MASK) == layout::PIC_OPCODE; }
bool is_delay(std::uint32_t word) { return (word & layout::DELAY_OPCODE_MASK) == layout::DELAY_OPCODE; }
// Mux waits and receive stages share the XPIC opcode. Only the operand tells them apart: a stage
// carries RECEIVE_STAGE_OPERAND, a mux wait the number of a physical tile.
bool is_stage(std::uint32_t word) {
  return (word & layout::PIC_OPCODE_MASK) == layout::XPIC_OPCODE && layout::XPIC_FLAG.extract(word) == 0 &&
         layout::XPIC_OPERAND.extract(word) == RECEIVE_STAGE_OPERAND;
}
// A PIC delay without its flag: the form every receive uses.
bool is_receive_pic(std::uint32_t word) { return is_pic(word) && layout::PIC_FLAG.extract(word) == 0; }
std::uint32_t pic_count(std::uint32_t word) { return layout::PIC_CYCLES.extract(word); }
std::uint32_t stage_count(std::uint32_t word) { return layout::XPIC_CYCLES.extract(word); }
// A receive ends with a delay of its shape's cycles; a longer one also holds
// the wait after the receive, one word where two would end on one cycle.
bool is_tail(std::uint32_t word, std::uint32_t cycles) {
  return is_delay(word) && layout::DELAY_CYCLES.extract(word) >= cycles;
}

std::string pic_text(std::uint64_t count) { return text({"delay_pic ", number(count)}); }
std::string stage_text(std::uint64_t count) { return text({"delay_xpic ", number(count), " operand=0x640"}); }
std::string delay_text(std::uint64_t cycles) { return text({"delay ", number(cycles)}); }
std::string tail_text(std::uint64_t cycles) { return text({"delay ", number(cycles), " or longer"}); }

// What the words after a mux wait say, or why they fit no receive.
struct Shape {
  // `done` fills the fields of a receive that fits, `fail` and `pic_fail` those of a finding. Both
  // set `end`, so the walk can continue past the words either way.
  bool ok = false;
  std::uint32_t words = 0;
  // Counted in words; `read_receive` multiplies it by 4 for the report.
  std::uint32_t destination_word = 0;
  std::size_t end = 0;    // index after the receive's last word
  std::uint32_t idle = 0;  // cycles of its tail after the receive has ended
  FindingKind kind = FindingKind::ReceiveShape;
  std::size_t at = 0;  // the word at fault
  std::string problem;
};

// `run` hands each word to `step`, whose readers record an event or a finding and then call
// `advance_to`. Only that call moves `index_` and `cycle_` during the walk, so `cycle_` is the
// cycle on which word `index_` starts, and anything that needs an event's start must read it
// before advancing. The shape readers are const and only look ahead. The walk borrows the
// program's words, so the program must outlive it.
class ProgramWalk {
 public:
  // The phase is twice the tile's row, with 64 physical tiles to a row: physical tile 130 is in
  // row 2 and has phase 4. The PIC counts of receives depend on it.
  ProgramWalk(Verification& verification, const TileProgram& program, std::uint16_t physical)
      : v_(verification),
        words_(program.words),
        tile_(program.logical_tile),
        phase_((std::uint32_t{physical} >> 6) * 2) {}

  // Reads the instructions from word 1 to the first return; returns the horizon.
  std::uint32_t run() {
    const std::size_t end = instructions_end();
    // The entry word is skipped without adding its cycles, so cycle 0 is the start of word 1.
    index_ = 1;
    while (index_ < end) {
      // After an overflow the rest is left unread and the horizon is reported as the last cycle.
      if (!step(end)) return static_cast<std::uint32_t>(LAST_CYCLE);
    }
    // The cast loses nothing, because `advance_to` has compared the cycle with LAST_CYCLE after
    // every move.
    return static_cast<std::uint32_t>(cycle_);
  }

 private:
  std::size_t instructions_end() {
    // The search starts behind the entry word. That needs at least one word, which `accept` makes
    // sure of. The result excludes the return word itself.
    const auto found = std::find(words_.begin() + 1, words_.end(), ROW_RETURN_INSTRUCTION);
    auto end = static_cast<std::size_t>(found - words_.begin());
    // With no return word, `end` starts as the word count. Trimming stops at 1, so `end - 1` names
    // a real word even when only the entry word is left.
    if (found == words_.end()) {
      // Zeros at the end are a row's padding, not instructions.
      while (end > 1 && words_[end - 1] == 0) --end;
      add(FindingKind::MissingReturn, end - 1,
          text({"the program has no return word (", hex(ROW_RETURN_INSTRUCTION), "); it is read to word ",
                number(end - 1), ", its last word other than 0"}));
    }
    if (v_.form == ProgramForm::Rows) check_row(end);
    return end;
  }

  void check_row(std::size_t end) {
    if (words_.size() != ROW_WORDS) {
      add(FindingKind::RowShape, std::nullopt, text({"a row has 9 words; this one has ", number(words_.size())}));
    }
    // Word `end` is the return word, so the check starts behind it. If there was none, the words
    // from `end` on are the trimmed zeros and nothing is found. Only the first nonzero word is
    // reported.
    for (std::size_t i = end + 1; i < words_.size(); ++i) {
      if (words_[i] == 0) continue;
      add(FindingKind::RowShape, i,
          text({"word ", number(i), " after the row's return word is ", hex(words_[i]),
                "; a row holds only zeros there"}));
      return;
    }
  }

  // Reads one event or word; false when the timeline overflowed.
  bool step(std::size_t end) {
    const std::uint32_t word = words_[index_];
    const DecodedInstruction decoded = decode_instruction(word);
    // Every case must move `index_` forward or end the walk, or `run` would loop forever. A faulty
    // word still takes its cycles, so events after it keep their place on the timeline.
    switch (decoded.kind) {
      case InstructionKind::Delay: return advance_to(index_ + 1);
      case InstructionKind::Send: return read_send(decoded, end);
      case InstructionKind::XpicDelay: return read_xpic(decoded, end);
      case InstructionKind::RowEntry:
        add(FindingKind::RepeatedEntry, index_,
            text({"word ", number(index_), " is a second entry word; a program holds it once, in word 0"}));
        return advance_to(index_ + 1);
      // `read_send` takes one such word along with its send, so this case sees the ones that
      // follow anything else, including a second one in a row.
      case InstructionKind::SendOff:
        add(FindingKind::StraySendOff, index_,
            text({"word ", number(index_), " (", disassemble(word),
                  ") continues a send, but the word before it is no send word"}));
        return advance_to(index_ + 1);
      default: return read_unexpected(end);
    }
  }

  // A run of words that belong to no send or receive gives one finding.
  bool read_unexpected(std::size_t end) {
    const std::size_t first = index_;
    // The run stops at the first word that `step` would handle on its own, so one misplaced block
    // gives one finding and a send or receive behind it is still read.
    std::size_t next = first + 1;
    while (next < end && !starts_event(words_[next])) ++next;
    const std::uint32_t word = words_[first];
    const std::string place = next == first + 1 ? text({"word ", number(first), " ("})
                                                : text({"words ", number(first), " to ", number(next - 1), " (from "});
    add(FindingKind::UnexpectedWord, first,
        text({place, disassemble(word), ") belong", next == first + 1 ? "s" : "", " to no send or receive",
              is_pic(word) ? ": a PIC delay stands only after a mux wait" : ""}));
    return advance_to(next);
  }

  // Words the walk reads as events, or reports on their own.
  static bool starts_event(std::uint32_t word) {
    // These kinds must match the named cases of `step`. One that is missing here would vanish into
    // a run of unexpected words.
    switch (decode_instruction(word).kind) {
      case InstructionKind::Delay:
      case InstructionKind::Send:
      case InstructionKind::SendOff:
      case InstructionKind::XpicDelay:
      case InstructionKind::RowEntry: return true;
      default: return false;
    }
  }

  bool read_send(const DecodedInstruction& send, std::size_t end) {
    const std::size_t at = index_;
    // Taken now because `advance_to` moves `cycle_` to the end of the send.
    const std::uint64_t start = cycle_;
    std::uint32_t count = send.count_minus_one + 1;
    std::size_t next = at + 1;
    // A send may continue in one further word, whose advance is added to the count: a
    // count_minus_one of 63 followed by a word that advances 37 makes 64 + 37 = 101 words.
    if (next < end && decode_instruction(words_[next]).kind == InstructionKind::SendOff) {
      count += instruction_advance(words_[next]);
      ++next;
    }
    // A send that crosses the last cycle is not recorded, so the start cycle below fits in 32
    // bits.
    if (!advance_to(next)) return false;
    v_.report.sends.push_back(
        FoundSend{tile_, static_cast<std::uint32_t>(start), count, send.direction, send.base_word * 4, at});
    return true;
  }

  bool read_xpic(const DecodedInstruction& wait, std::size_t end) {
    // The operand is tried as a tile of the board first; a negative entry means no logical tile is
    // there. Only then can it be a stray receive stage or an unknown sender.
    const std::int32_t sender = v_.logical_of_physical[wait.c];
    if (sender >= 0) return read_receive(wait, static_cast<std::uint16_t>(sender), end);
    if (wait.c == RECEIVE_STAGE_OPERAND) {
      add(FindingKind::UnexpectedWord, index_,
          text({"word ", number(index_), " (", disassemble(wait.word),
                ") is a receive stage outside a receive: no mux wait stands before it"}));
      return advance_to(index_ + 1);
    }
    add(FindingKind::UnknownSender, index_,
        text({"the mux wait in word ", number(index_), " (", disassemble(wait.word), ") names physical tile ",
              number(wait.c), ", which the board does not have"}));
    // The words of this receive are passed over with it; otherwise its PIC delay would be reported
    // a second time as unexpected.
    return advance_to(skip_receive_words(index_ + 1, end));
  }

  bool read_receive(const DecodedInstruction& wait, std::uint16_t sender, std::size_t end) {
    const std::size_t at = index_;
    // The shape is read and its finding added before the timeline moves, so that finding carries
    // the cycle on which the mux wait starts.
    const Shape shape = read_shape(at, end);
    if (!shape.ok) add(shape.kind, shape.at, shape.problem);
    if (!advance_to(at + 1)) return false;
    // The receive cycle is the last cycle of the mux wait: a wait that starts on cycle 10 and
    // advances 20 leaves `cycle_` at 30 and gives 29.
    const std::uint64_t receive_cycle = cycle_ - 1;
    if (!advance_to(shape.end)) return false;
    // Tested after advancing, so the walk goes on behind the receive. It is not recorded, and
    // matching and the memory checks never see it. The finding carries the receive cycle, as
    // `cycle_` is already past it.
    if (sender == tile_) {
      add(FindingKind::SelfReceive, at,
          text({"the mux wait in word ", number(at), " names the tile's own physical tile ", number(wait.c),
                "; a tile cannot receive from itself"}),
          receive_cycle);
      return true;
    }
    // A receive that fits no shape is recorded too, with 0 words, so that `match_receive` can
    // still claim the send meant for it. Idle cycles of the tail are taken off the end cycle.
    v_.report.receives.push_back(FoundReceive{
        tile_, static_cast<std::uint16_t>(wait.c), sender, static_cast<std::uint32_t>(receive_cycle),
        shape.ok ? shape.words : 0, shape.destination_word * 4, static_cast<std::uint32_t>(cycle_ - shape.idle), at,
        shape.ok});
    return true;
  }

  // The words after the mux wait in word `wait`, read against the four shapes.
  [[nodiscard]] Shape read_shape(std::size_t wait, std::size_t end) const {
    // Past the end this gives the return word, so the checks below can look ahead without testing
    // bounds themselves.
    const auto word = [&](std::size_t k) { return wait + k < end ? words_[wait + k] : ROW_RETURN_INSTRUCTION; };
    const std::uint32_t first = word(1);
    // The first two words select the shape: a stage first means 1 to 51 words, a PIC delay and
    // then a delay means one word, and a PIC delay and then a stage means 52 words or more.
    if (is_stage(first)) return read_short_shape(wait, end);
    if (!is_receive_pic(first)) {
      return fail(wait, 1, end, "a PIC delay or a receive stage (delay_xpic N operand=0x640)");
    }
    const std::uint32_t count = pic_count(first);
    const std::uint32_t second = word(2);
    if (is_delay(second)) {
      // On a tile of phase 4 a one-word receive needs a PIC count of 55.
      if (count != phase_ + 51) {
        return pic_fail(wait, 1, end, count, text({"a one-word receive needs ", pic_text(phase_ + 51)}));
      }
      if (!is_tail(second, 5)) return fail(wait, 2, end, tail_text(5));
      return done(wait, 3, 1, first, second, 5);
    }
    if (!is_stage(second)) {
      return fail(wait, 2, end, text({delay_text(5), " (one word) or a receive stage (", stage_text(0), " or more)"}));
    }
    const std::uint32_t stage = stage_count(second);
    std::uint32_t words = 0;
    // The PIC count separates 52 words from longer receives. On phase 4, count 55 with stage 10 is
    // 63 words and count 55 with stage 0 is 53, while count 54 is valid only with stage 0 and
    // means 52.
    if (count == phase_ + 51) {
      words = stage + 53;
    } else if (count == phase_ + 50 && stage == 0) {
      words = 52;
    } else {
      return pic_fail(wait, 1, end, count,
                      text({"after ", stage_text(stage), " a receive needs ", pic_text(phase_ + 51), " (",
                            words_text(std::uint64_t{stage} + 53), ")",
                            stage == 0 ? text({", or ", pic_text(phase_ + 50), " (52 words)"}) : std::string()}));
    }
    if (!is_tail(word(3), LONG_RECEIVE_TAIL)) return fail(wait, 3, end, tail_text(LONG_RECEIVE_TAIL));
    return done(wait, 4, words, first, word(3), LONG_RECEIVE_TAIL);
  }

  // XPIC(n - 1, 0x640), PIC(51 - n + phase), DELAY(n + 4): 1 to 51 words.
  [[nodiscard]] Shape read_short_shape(std::size_t wait, std::size_t end) const {
    const auto word = [&](std::size_t k) { return wait + k < end ? words_[wait + k] : ROW_RETURN_INSTRUCTION; };
    const std::uint32_t words = stage_count(word(1)) + 1;
    // Must come before the PIC checks: with more than 51 words the unsigned `51 - words` would
    // wrap.
    if (words > 51) {
      return fail(wait, 1, end,
                  text({"a first receive stage of at most 51 words (", stage_text(50),
                        "), or a PIC delay for 52 words and more"}));
    }
    const std::uint32_t second = word(2);
    if (!is_receive_pic(second)) return fail(wait, 2, end, pic_text(51 - words + phase_));
    // Twenty words on a tile of phase 4 need a stage of 19, a PIC count of 51 - 20 + 4 = 35 and a
    // tail of at least 24 cycles.
    if (pic_count(second) != 51 - words + phase_) {
      return pic_fail(wait, 2, end, pic_count(second),
                      text({"after ", stage_text(words - 1), " a receive of ", words_text(words), " needs ",
                            pic_text(51 - words + phase_)}));
    }
    if (!is_tail(word(3), words + 4)) return fail(wait, 3, end, tail_text(words + 4));
    return done(wait, 4, words, second, word(3), words + 4);
  }

  [[nodiscard]] Shape done(std::size_t wait, std::size_t length, std::uint32_t words, std::uint32_t pic,
                           std::uint32_t tail, std::uint32_t tail_cycles) const {
    Shape shape;
    shape.ok = true;
    shape.words = words;
    shape.destination_word = layout::PIC_OPERAND.extract(pic);
    shape.end = wait + length;
    // Cannot go below zero, because callers check the tail with `is_tail` first. A tail of 70
    // cycles after a long receive leaves 70 - 56 = 14 idle.
    shape.idle = layout::DELAY_CYCLES.extract(tail) - tail_cycles;
    return shape;
  }

  [[nodiscard]] Shape fail(std::size_t wait, std::size_t offset, std::size_t end, std::string_view expected) const {
    Shape shape;
    // The instructions may end before the expected word; the index is then held to the program's
    // last word so that the finding still names one that exists.
    shape.at = std::min(wait + offset, words_.size() - 1);
    const std::string found = wait + offset < end
                                  ? text({"word ", number(wait + offset), " is ", disassemble(words_[wait + offset])})
                                  : std::string("the instructions end there");
    shape.problem = text({"after the mux wait in word ", number(wait), ", ", found, "; expected ", expected});
    // Skipping starts right behind the mux wait, not at the faulty word, so `end` always lies past
    // the wait and the walk makes progress.
    shape.end = skip_receive_words(wait + 1, end);
    return shape;
  }

  [[nodiscard]] Shape pic_fail(std::size_t wait, std::size_t offset, std::size_t end, std::uint32_t count,
                               std::string_view needs) const {
    // `fail` supplies the word at fault and the end; its text is replaced below, so nothing is
    // passed as expected.
    Shape shape = fail(wait, offset, end, "");
    shape.kind = FindingKind::PicCount;
    shape.problem = text({"the PIC delay in word ", number(wait + offset), " after the mux wait in word ", number(wait),
                          " counts ", number(count), ", which fits no receive on a tile of phase ", number(phase_),
                          " (row ", number(phase_ / 2), "): ", needs});
    return shape;
  }

  // After a mux wait that fits no shape, its receive's words still belong to
  // it: up to three PIC delays, receive stages or delays, the last a delay.
  [[nodiscard]] std::size_t skip_receive_words(std::size_t first, std::size_t end) const {
    std::size_t next = first;
    while (next < end && next < first + 3) {
      const std::uint32_t word = words_[next];
      // A mux wait is none of these, so the receive after a broken one is not swallowed.
      if (!is_pic(word) && !is_stage(word) && !is_delay(word)) break;
      ++next;
      if (is_delay(word)) break;
    }
    return next;
  }

  // Moves the timeline over the words before `next`; false, with a finding,
  // when it passes the last cycle a 32-bit count holds.
  bool advance_to(std::size_t next) {
    // Leaves `index_` at `next` even on overflow, which is why the finding names `next - 1`.
    // Ending exactly on LAST_CYCLE is still allowed.
    for (; index_ < next; ++index_) cycle_ += instruction_advance(words_[index_]);
    if (cycle_ <= LAST_CYCLE) return true;
    add(FindingKind::HorizonOverflow, next - 1,
        text({"the timeline passes cycle ", number(LAST_CYCLE), " at word ", number(next - 1),
              "; the words from there on are not read"}),
        LAST_CYCLE);
    return false;
  }

  void add(FindingKind kind, std::optional<std::size_t> word_index, std::string_view message) {
    add(kind, word_index, message, cycle_);
  }
  // For findings whose cycle is not the walk's present one, such as a receive cycle already
  // passed.
  void add(FindingKind kind, std::optional<std::size_t> word_index, std::string_view message, std::uint64_t cycle) {
    v_.add(kind, tile_, cycle, word_index, text({"tile ", number(tile_), ": ", message}));
  }

  Verification& v_;
  std::span<const std::uint32_t> words_;
  std::uint16_t tile_;
  std::uint32_t phase_;
  std::size_t index_ = 0;
  std::uint64_t cycle_ = 0;
};

// Input findings; true when the program is to be read.
bool accept(Verification& v, const TileProgram& program) {
  const std::uint16_t tile = program.logical_tile;
  // Must come first: the tables below are indexed by the tile.
  if (tile >= v.topology.tile_count()) {
    v.add(FindingKind::UnknownTile, tile, 0, std::nullopt,
          text({"a program names logical tile ", number(tile), ", but the board has tiles 0 to ",
                number(v.topology.tile_count() - 1), "; it is not read"}));
    return false;
  }
  if (v.program_of_tile[tile] != NO_PROGRAM) {
    v.add(FindingKind::DuplicateProgram, tile, 0, std::nullopt,
          text({"tile ", number(tile), " has a second program; only the first is read"}));
    return false;
  }
  // Marked before the entry word is checked, so a rejected program still counts as the tile's
  // first: another one for the tile is a duplicate, and an unmatched receive can say that its
  // sender's program could not be read.
  v.program_of_tile[tile] = UNREAD_PROGRAM;
  const std::uint16_t physical = v.physical(tile);
  // Reported but not a reason to stop; the walk uses the board's placement.
  if (program.physical_tile && *program.physical_tile != physical) {
    v.add(FindingKind::PhysicalMismatch, tile, 0, std::nullopt,
          text({"tile ", number(tile), " is given as physical tile ", number(*program.physical_tile),
                ", but the board places it on physical tile ", number(physical)}));
  }
  const auto& words = program.words;
  if (!words.empty() && words[0] == ROW_ENTRY_INSTRUCTION) return true;
  // The size test guards `words[1]`. A lone word below the limit therefore falls through to
  // MissingEntry.
  if (words.size() >= 2 && words[0] < PATCH_INDEX_LIMIT && words[1] == ROW_ENTRY_INSTRUCTION) {
    v.add(FindingKind::UnfinalizedRow, tile, 0, 0,
          text({"tile ", number(tile), ": word 0 is the patch index ", number(words[0]),
                " of a point-to-point receiver row; finalize the row (finalize_point_receiver with the ",
                "sender's physical tile) before it runs; it is not read"}));
    return false;
  }
  v.add(FindingKind::MissingEntry, tile, 0, words.empty() ? std::nullopt : std::optional<std::size_t>(0),
        text({"tile ", number(tile), ": word 0 is ", words.empty() ? std::string("missing (no words)") : hex(words[0]),
              ", not the entry word ", hex(ROW_ENTRY_INSTRUCTION), "; the program is not read"}));
  return false;
}

}  // namespace

// Programs are read in the order given, so each one's sends and receives form an unbroken range in
// the shared lists. Later checks depend on these ranges.
void read_programs(Verification& v, std::span<const TileProgram> programs) {
  // Room for every send and mux wait the words can hold, so that the event
  // lists are allocated once.
  std::size_t sends = 0;
  std::size_t waits = 0;
  for (const TileProgram& program : programs) {
    for (const std::uint32_t word : program.words) {
      sends += (word & LONG_OPCODE_MASK) == SEND_OPCODE ? 1 : 0;
      waits += (word & layout::PIC_OPCODE_MASK) == layout::XPIC_OPCODE ? 1 : 0;
    }
  }
  v.report.sends.reserve(sends);
  v.report.receives.reserve(waits);
  v.report.programs.reserve(programs.size());
  v.events.reserve(programs.size());
  for (const TileProgram& program : programs) {
    if (!accept(v, program)) continue;
    const std::uint16_t physical = v.physical(program.logical_tile);
    // The ends stay 0 until the walk has added its events.
    ProgramEvents range{v.report.sends.size(), 0, v.report.receives.size(), 0};
    const std::uint32_t horizon = ProgramWalk(v, program, physical).run();
    range.end_send = v.report.sends.size();
    range.end_receive = v.report.receives.size();
    // The index is taken before the push. `programs` and `events` grow together and rejected
    // programs enter neither, so this one number is valid for both.
    v.program_of_tile[program.logical_tile] = static_cast<std::int32_t>(v.report.programs.size());
    v.report.programs.push_back(VerifiedProgram{program.logical_tile, physical, horizon, program.words.size()});
    v.events.push_back(range);
  }
  // One flag per send, which `match_events` sets; it can be sized only when all programs have been
  // read.
  v.claimed.assign(v.report.sends.size(), false);
}

}  // namespace velquor::detail
