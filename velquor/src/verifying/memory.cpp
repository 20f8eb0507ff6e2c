// Memory: receives write inside the receive window and never over each
// other on one tile; sends read inside the word address space.

#include "context.hpp"

#include <algorithm>

namespace velquor::detail {
namespace {

constexpr std::uint64_t WINDOW_FIRST = RECEIVE_WINDOW_BASE;
// Exclusive end, in bytes at 4 per word. The last word of the window starts 4 bytes before it.
constexpr std::uint64_t WINDOW_END = RECEIVE_WINDOW_BASE + 4ULL * RECEIVE_WINDOW_WORDS;

// Exclusive end in 64 bits, so that a high destination plus its length cannot wrap to a low
// address. Three words at 0x50010 end at 0x5001C.
std::uint64_t destination_end(const FoundReceive& receive) {
  return std::uint64_t{receive.destination} + 4ULL * receive.words;
}

// Prints the address of the last word rather than the exclusive end: 0x50010 and 0x5001C give
// `0x50010 to 0x50018`. The range must hold at least one word.
std::string range_text(std::uint64_t first, std::uint64_t end) { return text({hex(first), " to ", hex(end - 4)}); }

void check_window(Verification& v, const FoundReceive& receive) {
  const std::uint64_t end = destination_end(receive);
  // A range that ends exactly on WINDOW_END still fits. Once this test fails, a destination not
  // below the window must run past its end, which is how the message picks its word.
  if (receive.destination >= WINDOW_FIRST && end <= WINDOW_END) return;
  v.add(FindingKind::DestinationOutsideWindow, receive.tile, receive.receive_cycle, receive.word_index,
        text({"tile ", number(receive.tile), " receives ", words_text(receive.words), " into ",
              range_text(receive.destination, end), " (mux wait in word ", number(receive.word_index), "), ",
              receive.destination < WINDOW_FIRST ? "below" : "past", " the receive window 0x50000 to 0x57FFC",
              receive.destination == 0 ? "; a fresh point-to-point row still needs patch_receiver_address" : ""}));
}

// The receives of one program, by destination: each must start at or after
// the end of every range before it.
void check_overlaps(Verification& v, const ProgramEvents& range, std::vector<std::size_t>& order) {
  const auto& receives = v.report.receives;
  if (range.end_receive - range.first_receive < 2) return;
  // The caller lends one vector to all programs, so its storage is reused; it must be emptied for
  // each.
  order.clear();
  for (std::size_t r = range.first_receive; r < range.end_receive; ++r) {
    // A receive that fits no shape is recorded with 0 words and has no range to compare.
    if (receives[r].well_formed) order.push_back(r);
  }
  // The index breaks ties between equal destinations, which keeps the order of findings the same
  // from run to run.
  std::ranges::sort(order, [&](std::size_t a, std::size_t b) {
    return std::pair(receives[a].destination, a) < std::pair(receives[b].destination, b);
  });
  // The receive that reaches furthest so far, not simply the previous one. With 16 words at
  // 0x50000, then one word at 0x50004 and one at 0x50020, the third is clear of the second but
  // lies inside the first.
  std::size_t widest = 0;
  for (std::size_t k = 0; k < order.size(); ++k) {
    const FoundReceive& receive = receives[order[k]];
    // Ranges that only touch pass. Each receive is compared with `widest` alone, so it gives at
    // most one finding, not one per overlapping pair.
    if (k > 0 && receive.destination < destination_end(receives[widest])) {
      const FoundReceive& earlier = receives[widest];
      // The finding is filed under the receive with the later cycle, whichever has the lower
      // destination; on equal cycles it is the one now being looked at.
      const FoundReceive& later = earlier.receive_cycle > receive.receive_cycle ? earlier : receive;
      v.add(
          FindingKind::OverlappingDestinations, later.tile, later.receive_cycle, later.word_index,
          text({"tile ", number(receive.tile), " receives ", words_text(earlier.words), " into ",
                range_text(earlier.destination, destination_end(earlier)), " on cycle ", number(earlier.receive_cycle),
                " and ", words_text(receive.words), " into ", range_text(receive.destination, destination_end(receive)),
                " on cycle ", number(receive.receive_cycle), ": the ranges overlap"}));
    }
    // Updated only after the comparison, or a receive could be compared with itself. The first
    // pass must set it, as the initial 0 is not an index of this program.
    if (k == 0 || destination_end(receive) > destination_end(receives[widest])) widest = order[k];
  }
}

void check_source(Verification& v, const FoundSend& send) {
  // The source is a byte address and the limit is in words, so it is divided first; the sum is
  // exclusive and 64 bits wide. A send whose last word is word SOURCE_WORDS - 1 passes.
  const std::uint64_t end_word = send.source / 4 + std::uint64_t{send.words};
  if (end_word <= SOURCE_WORDS) return;
  v.add(FindingKind::SourceOutOfRange, send.tile, send.start_cycle, send.word_index,
        text({"tile ", number(send.tile), " sends ", words_text(send.words), " from ", hex(send.source), " to ",
              hex(end_word * 4 - 4), " (word ", number(send.word_index), "), past ", hex((SOURCE_WORDS - 1) * 4),
              ", the last address a send reads"}));
}

}  // namespace

// Relies on the lists and per-program ranges that `read_programs` fills. A receive outside the
// window still takes part in the overlap check, so it can appear in both findings.
void check_memory(Verification& v) {
  for (const FoundReceive& receive : v.report.receives) {
    if (receive.well_formed) check_window(v, receive);
  }
  std::vector<std::size_t> order;
  for (const ProgramEvents& range : v.events) check_overlaps(v, range, order);
  for (const FoundSend& send : v.report.sends) check_source(v, send);
}

}  // namespace velquor::detail
