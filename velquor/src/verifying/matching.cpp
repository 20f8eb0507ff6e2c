// Matching: every receive is satisfied by the one send of its sender that
// reaches the receiving tile's mux on the receive cycle; every send satisfies
// at least one receive. Sends are found by hashing (sender, start cycle).

#include "context.hpp"

#include <bit>
#include <cstdlib>
#include <limits>

namespace velquor::detail {
namespace {

// Open addressing over (tile, cycle): one allocation for all sends.
class SendIndex {
 public:
  // The table gets a power of two of slots, at least twice the sends, so that `& mask_` can wrap a
  // slot number and at least half the slots stay empty. Three sends ask for 6 slots and get 8; no
  // sends still give 2. The empty slots are what ends the probing loops here and in `find`.
  explicit SendIndex(std::span<const FoundSend> sends)
      : slots_(std::bit_ceil(std::max<std::size_t>(2 * sends.size(), 2)), EMPTY), mask_(slots_.size() - 1) {
    for (std::size_t i = 0; i < sends.size(); ++i) {
      // Linear probing: a send whose home slot is taken goes to the next free one, wrapping at the
      // end. Keys are not compared here, so of two sends with an equal key `find` would return the
      // one earlier in the list.
      std::size_t slot = home(key(sends[i].tile, sends[i].start_cycle));
      while (slots_[slot].send != EMPTY.send) slot = (slot + 1) & mask_;
      slots_[slot] = Slot{key(sends[i].tile, sends[i].start_cycle), i};
    }
  }

  // The send of `tile` that starts on `cycle`, or none.
  [[nodiscard]] std::optional<std::size_t> find(std::uint16_t tile, std::uint32_t cycle) const {
    const std::uint64_t wanted = key(tile, cycle);
    for (std::size_t slot = home(wanted);; slot = (slot + 1) & mask_) {
      // An empty slot ends the search, because insertion would have used it before probing
      // further. Slots are never freed, so no gap can hide a later entry.
      if (slots_[slot].send == EMPTY.send) return std::nullopt;
      if (slots_[slot].key == wanted) return slots_[slot].send;
    }
  }

 private:
  struct Slot {
    std::uint64_t key;
    std::size_t send;
  };
  // Emptiness is marked by `send`, not by `key`: key 0 is a real one, tile 0 on cycle 0.
  static constexpr Slot EMPTY{0, std::numeric_limits<std::size_t>::max()};

  // The tile sits above the 32 bits of the cycle, so distinct pairs give distinct keys: tile 2 on
  // cycle 5 is 0x200000005.
  static std::uint64_t key(std::uint16_t tile, std::uint32_t cycle) { return (std::uint64_t{tile} << 32) | cycle; }
  [[nodiscard]] std::size_t home(std::uint64_t key) const {
    // The low bits of a product depend only on the low bits of its factors, here the cycle. The
    // shift takes bits that the tile also reaches; without it, tiles that send on the same cycle
    // would all share one home slot.
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> 32) & mask_;
  }

  std::vector<Slot> slots_;
  std::size_t mask_;
};

// `tile 1286 waits for 3 words from tile 0 (physical 0) arriving on cycle 112`
std::string waiting_text(const FoundReceive& receive) {
  return text({"tile ", number(receive.tile), " waits for ", words_text(receive.words), " from ",
               tile_text(receive.sender, receive.sender_physical), " arriving on cycle ", number(receive.receive_cycle),
               " (mux wait in word ", number(receive.word_index), ")"});
}

// Why no send of the sender arrives on the receive cycle, with its nearest send.
std::string nothing_arrives(const Verification& v, const FoundReceive& receive, std::int32_t route) {
  const std::string sender = text({"tile ", number(receive.sender)});
  if (v.program_of_tile[receive.sender] == NO_PROGRAM) return text({sender, " has no program"});
  if (v.program_of_tile[receive.sender] == UNREAD_PROGRAM) return text({sender, "'s program could not be read"});
  const std::span<const FoundSend> sends = v.sends_of(receive.sender);
  if (sends.empty()) return text({sender, " sends nothing"});
  std::int64_t nearest = 0;
  for (const FoundSend& send : sends) {
    const std::int64_t arrival = std::int64_t{send.start_cycle} + route;
    // The first send is taken unconditionally, since the initial 0 in `nearest` is no arrival. On
    // a tie the earlier send stays: for cycle 112, arrivals on 100 and 124 are both 12 away and
    // 100 is named.
    if (&send == sends.data() ||
        std::llabs(arrival - receive.receive_cycle) < std::llabs(nearest - receive.receive_cycle)) {
      nearest = arrival;
    }
  }
  // `number` takes an unsigned value, so the minus sign of a negative arrival is written
  // separately.
  return text({sender, " sends nothing that arrives then (its ", sends.size() == 1 ? "only" : "nearest",
               " send arrives on cycle ", nearest < 0 ? "-" : "",
               number(static_cast<std::uint64_t>(nearest < 0 ? -nearest : nearest)), ")"});
}

std::string send_text(const FoundSend& send) {
  return text({"the send of tile ", number(send.tile), " that arrives then (word ", number(send.word_index), ", cycle ",
               number(send.start_cycle), ")"});
}

void match_receive(Verification& v, const SendIndex& index, std::size_t r) {
  const FoundReceive& receive = v.report.receives[r];
  const std::uint16_t receiver_physical = v.physical(receive.tile);
  const std::int32_t route = time_to_mux(receive.sender_physical, receiver_physical);
  // The lookup runs backwards from the receiver: a receive on cycle 112 with a route of 12 cycles
  // needs a send that starts on cycle 100. The sum is signed and 64 bits wide because the route
  // can exceed the receive cycle.
  const std::int64_t start = std::int64_t{receive.receive_cycle} - route;
  std::optional<std::size_t> found;
  // A start outside 32 bits must be turned away before the cast, which would wrap it to a cycle
  // where some other send may start.
  if (start >= 0 && start <= std::numeric_limits<std::uint32_t>::max()) {
    found = index.find(receive.sender, static_cast<std::uint32_t>(start));
  }
  if (!found) {
    if (!receive.well_formed) return;  // its shape finding says enough
    v.add(FindingKind::UnmatchedReceive, receive.tile, receive.receive_cycle, receive.word_index,
          text({waiting_text(receive), "; ", nothing_arrives(v, receive, route)}));
    return;
  }
  // The send is claimed before the receive's shape, count and direction are judged, so a send that
  // meets a faulty receive does not also give an UnmatchedSend finding. Several receives may claim
  // the same send.
  v.claimed[*found] = true;
  if (!receive.well_formed) return;
  const FoundSend& send = v.report.sends[*found];
  // The checks from here on return at the first mismatch, so a receive adds at most one finding,
  // and only one that passes them all becomes a match.
  if (send.words != receive.words) {
    v.add(FindingKind::CountMismatch, receive.tile, receive.receive_cycle, receive.word_index,
          text({waiting_text(receive), "; ", send_text(send), " carries ", words_text(send.words)}));
    return;
  }
  const std::uint32_t way = direction(receive.sender_physical, receiver_physical);
  if (send.direction != way && send.direction != 3) {
    v.add(FindingKind::WrongDirection, receive.tile, receive.receive_cycle, receive.word_index,
          text({waiting_text(receive), "; ", send_text(send), " goes in direction ", number(send.direction),
                ", but tile ", number(receive.tile), " lies in direction ", number(way), " (or 3, both ways)"}));
    return;
  }
  // A match holds positions in `sends` and `receives`, so neither list may be reordered
  // afterwards.
  v.report.matches.push_back(Match{*found, r, std::nullopt});
}

}  // namespace

// Needs the complete lists and the `claimed` flags that `read_programs` leaves behind; the index
// stores positions in `sends`, so that list must stay as it is while receives are matched.
void match_events(Verification& v) {
  const SendIndex index(v.report.sends);
  v.report.matches.reserve(v.report.receives.size());
  for (std::size_t r = 0; r < v.report.receives.size(); ++r) match_receive(v, index, r);
  // Unclaimed sends can be told only after every receive has been tried, hence a second loop.
  for (std::size_t s = 0; s < v.report.sends.size(); ++s) {
    if (v.claimed[s]) continue;
    const FoundSend& send = v.report.sends[s];
    v.add(FindingKind::UnmatchedSend, send.tile, send.start_cycle, send.word_index,
          text({"tile ", number(send.tile), " sends ", words_text(send.words), " from ", hex(send.source),
                " in direction ", number(send.direction), " on cycle ", number(send.start_cycle), " (word ",
                number(send.word_index), "), and no receive waits for them"}));
  }
}

}  // namespace velquor::detail
