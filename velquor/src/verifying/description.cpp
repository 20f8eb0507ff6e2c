// Checks against an exchange description: the words each pair of tiles
// moves are the words the transfers ask for, and transfers keep the order
// their `after` lists give.

#include "context.hpp"

#include "exchange/transfer_list.hpp"

#include <algorithm>
#include <tuple>

namespace velquor::detail {
namespace {

// Words moved (or asked for) from one tile to another, in bytes.
struct Segment {
  std::uint16_t sender = 0;
  std::uint16_t receiver = 0;
  // Byte addresses: `overlaps` and `normalize` step 4 bytes for each word, and `segment_text`
  // divides by 4 to get words back.
  std::uint64_t source = 0;
  std::uint64_t destination = 0;
  std::uint64_t bytes = 0;
  std::size_t transfer = 0;  // the first transfer (asked) or match (moved) merged into it

  // Words that continue each other move with the same distance between
  // source and destination: sorting by it first puts them side by side even
  // when another transfer's words lie between them in the sender's memory.
  [[nodiscard]] std::int64_t shift() const {
    // Both sides are made signed before subtracting, so a destination below its source gives a
    // negative shift: source 0x100 and destination 0x80 give -128.
    return static_cast<std::int64_t>(destination) - static_cast<std::int64_t>(source);
  }
  // The pair of tiles leads, because `compare` walks its lists one pair at a time. `transfer` is
  // left out on purpose: it is a transfer index on the asked side and a match index on the moved
  // side, so including it would stop equal ranges from comparing equal.
  [[nodiscard]] auto key() const { return std::make_tuple(sender, receiver, shift(), source, destination, bytes); }
};

std::string transfer_text(const documents::TransferList& transfers, std::size_t t) {
  return text({"transfer ", number(t), " (\"", printable(transfers.name(t)), "\")"});
}

std::string segment_text(const Segment& segment) {
  return text({words_text(segment.bytes / 4), " from ", hex(segment.source), " to ", hex(segment.destination)});
}

// Sorts, drops repeats, and merges segments that continue each other in both
// source and destination.
void normalize(std::vector<Segment>& segments) {
  // The loop below looks only at the last merged segment, so it relies on this order to bring
  // ranges that continue each other together.
  std::ranges::sort(segments, [](const Segment& a, const Segment& b) { return a.key() < b.key(); });
  std::vector<Segment> merged;
  merged.reserve(segments.size());
  for (const Segment& segment : segments) {
    if (!merged.empty()) {
      Segment& last = merged.back();
      if (last.key() == segment.key()) continue;
      // Both ends must touch exactly. 64 bytes from 0x100 to 0x200 followed by 64 bytes from 0x140
      // to 0x240 become 128 bytes from 0x100 to 0x200; a gap or an overlap leaves two segments.
      // This lets a range received in several parts equal one that was asked for whole.
      if (last.sender == segment.sender && last.receiver == segment.receiver &&
          last.source + last.bytes == segment.source && last.destination + last.bytes == segment.destination) {
        last.bytes += segment.bytes;
        continue;
      }
    }
    merged.push_back(segment);
  }
  segments = std::move(merged);
}

// The working state of the comparison. `index_pairs` has to run first, since `transfer_of` and
// `asked` read `pairs`; `assign` has to run before `check_order`, which finds the matches of a
// transfer through `Match::transfer`.
struct Checker {
  Verification& v;
  documents::TransferList transfers;
  // (sender, receiver, transfer, the receiver's destination), sorted: the
  // transfers of each pair of tiles.
  std::vector<std::tuple<std::uint16_t, std::uint16_t, std::size_t, std::uint32_t>> pairs;
  // The segments of one pair of tiles that differ, reused pair after pair.
  std::vector<const Segment*> missing;
  // Like `missing`, these point into the lists handed to `compare`, so they are good only while
  // those lists live.
  std::vector<const Segment*> extra;
  // Events already reported as stale forwards.
  std::vector<std::pair<std::uint16_t, std::size_t>> stale_events;

  void index_pairs() {
    for (std::size_t t = 0; t < transfers.size(); ++t) {
      const documents::TransferRef transfer = transfers[t];
      for (std::size_t r = 0; r < transfer.receivers.size(); ++r) {
        // One entry per receiver: a transfer sent to three tiles gives three entries, each with
        // its own destination.
        pairs.emplace_back(transfer.sender, transfer.receivers[r], t, receiver_destination(transfer, r));
      }
    }
    // `transfer_of` searches this order by bisection and expects the entries of one pair of tiles
    // side by side, in rising transfer index.
    std::ranges::sort(pairs);
  }

  // The transfer whose words a match moves: same tiles, its range inside the
  // transfer's at the same offset on both sides.
  [[nodiscard]] std::optional<std::size_t> transfer_of(const Match& match) const {
    const FoundSend& send = v.report.sends[match.send];
    const FoundReceive& receive = v.report.receives[match.receive];
    // Zero is the smallest index and the smallest destination, so the search lands on the pair's
    // first entry. If the pair has none, the loop below ends at once.
    const auto first =
        std::ranges::lower_bound(pairs, std::tuple(send.tile, receive.tile, std::size_t{0}, std::uint32_t{0}));
    for (auto it = first; it != pairs.end() && std::get<0>(*it) == send.tile && std::get<1>(*it) == receive.tile;
         ++it) {
      const documents::TransferRef transfer = transfers[std::get<2>(*it)];
      const std::int64_t offset = std::int64_t{send.source} - transfer.source;
      // The offset is in bytes. For a transfer of 100 words from 0x1000 to 0x2000, a receive of 36
      // words from 0x1100 to 0x2100 has offset 256 on both sides, and 256 + 144 = 400 bytes just
      // fits.
      if (offset < 0 || std::int64_t{receive.destination} - std::get<3>(*it) != offset) continue;
      // The first fit wins, so where several transfers cover the same words the lowest index takes
      // the match.
      if (offset + 4LL * receive.words <= 4LL * transfer.words) return std::get<2>(*it);
    }
    // A match without a transfer is left out of the order checks, but `moved` still lists it, so
    // its words are still compared.
    return std::nullopt;
  }

  void assign() {
    for (Match& match : v.report.matches) match.transfer = transfer_of(match);
  }

  [[nodiscard]] std::vector<Segment> asked() const {
    std::vector<Segment> segments;
    segments.reserve(pairs.size());
    for (const auto& [sender, receiver, t, destination] : pairs) {
      const documents::TransferRef transfer = transfers[t];
      // An empty transfer asks for no words; without this test it would enter the comparison as a
      // range of 0 bytes.
      if (transfer.words == 0) continue;
      segments.push_back(Segment{sender, receiver, transfer.source, destination, 4ULL * transfer.words, t});
    }
    normalize(segments);
    return segments;
  }

  [[nodiscard]] std::vector<Segment> moved() const {
    std::vector<Segment> segments;
    segments.reserve(v.report.matches.size());
    for (std::size_t m = 0; m < v.report.matches.size(); ++m) {
      const FoundSend& send = v.report.sends[v.report.matches[m].send];
      const FoundReceive& receive = v.report.receives[v.report.matches[m].receive];
      // Here `Segment::transfer` holds the match index `m`, which `report_pair` uses to find the
      // receive to point at.
      segments.push_back(Segment{send.tile, receive.tile, send.source, receive.destination, 4ULL * receive.words, m});
    }
    normalize(segments);
    return segments;
  }

  // Compares the two sorted lists pair by pair of tiles.
  void compare(const std::vector<Segment>& want, const std::vector<Segment>& have) {
    // Both lists must come from `normalize`: this is a merge, and it depends on the two sharing
    // one order.
    std::size_t a = 0;
    std::size_t b = 0;
    const auto pair_of = [](const Segment& s) { return std::pair(s.sender, s.receiver); };
    while (a < want.size() || b < have.size()) {
      // Takes the smaller pair of tiles next. The tests on `a` and `b` come first so that an
      // exhausted list is not read; when `b` is at its end, the loop condition guarantees that
      // `want[a]` exists.
      const bool take_want = b == have.size() || (a < want.size() && pair_of(want[a]) <= pair_of(have[b]));
      const auto tiles = take_want ? pair_of(want[a]) : pair_of(have[b]);
      missing.clear();
      extra.clear();
      while (a < want.size() || b < have.size()) {
        const bool in_a = a < want.size() && pair_of(want[a]) == tiles;
        const bool in_b = b < have.size() && pair_of(have[b]) == tiles;
        if (!in_a && !in_b) break;
        // Equal ranges cancel out. With the same tiles, shift and length, asking for 0x100 and
        // 0x200 while only 0x200 moved puts 0x100 in `missing`, then steps past 0x200 on both
        // sides.
        if (in_a && in_b && want[a].key() == have[b].key()) {
          ++a;
          ++b;
        } else if (in_a && (!in_b || want[a].key() < have[b].key())) {
          missing.push_back(&want[a++]);
        } else {
          extra.push_back(&have[b++]);
        }
      }
      report_pair();
    }
  }

  void report_pair() {
    // Differences on both sides are told as one finding built from the first range of each. The
    // totals are added only when more than two ranges differ, for example 2 asked for and 1 moved.
    if (!missing.empty() && !extra.empty()) {
      const Segment& asked = *missing.front();
      const Segment& moved = *extra.front();
      // For a merged segment this is the match of its first part, so the finding points at the
      // receive of the lowest addresses.
      const FoundReceive& receive = v.report.receives[v.report.matches[moved.transfer].receive];
      v.add(FindingKind::TransferMismatch, receive.tile, receive.receive_cycle, receive.word_index,
            text({"tile ", number(moved.sender), " to tile ", number(moved.receiver), " moves ", segment_text(moved),
                  " (receive on cycle ", number(receive.receive_cycle), "), but ",
                  transfer_text(transfers, asked.transfer), " asks for ", segment_text(asked),
                  missing.size() + extra.size() > 2 ? text({" (", number(missing.size()), " ranges asked for and ",
                                                            number(extra.size()), " moved differ in all)"})
                                                    : std::string()}));
      return;
    }
    // The return above means that at most one of these two loops has anything to do.
    for (const Segment* asked : missing) {
      // No receive exists to point at, so the finding carries cycle 0 and no word index.
      v.add(FindingKind::MissingTransfer, asked->receiver, 0, std::nullopt,
            text({transfer_text(transfers, asked->transfer), " asks tile ", number(asked->sender), " to send ",
                  segment_text(*asked), " on tile ", number(asked->receiver),
                  ", and no matched send and receive move them"}));
    }
    for (const Segment* moved : extra) {
      const FoundReceive& receive = v.report.receives[v.report.matches[moved->transfer].receive];
      v.add(FindingKind::UnexpectedTransfer, receive.tile, receive.receive_cycle, receive.word_index,
            text({"tile ", number(moved->sender), " to tile ", number(moved->receiver), " moves ", segment_text(*moved),
                  " (receive on cycle ", number(receive.receive_cycle), "), which no transfer asks for"}));
    }
  }

  // -------------------------------------------------------------------------
  // Order
  // -------------------------------------------------------------------------

  struct Span {
    std::uint32_t start = 0;  // earliest send
    std::size_t start_word = 0;  // its send word
    std::uint32_t end = 0;    // latest role end
    std::uint16_t end_tile = 0;
    // Tells a transfer with no assigned match from one that really starts on cycle 0.
    bool seen = false;
  };

  [[nodiscard]] std::vector<Span> spans() const {
    std::vector<Span> result(transfers.size());
    for (const Match& match : v.report.matches) {
      if (!match.transfer) continue;
      const FoundSend& send = v.report.sends[match.send];
      const FoundReceive& receive = v.report.receives[match.receive];
      Span& span = result[*match.transfer];
      if (!span.seen || send.start_cycle < span.start) {
        span.start = send.start_cycle;
        span.start_word = send.word_index;
      }
      // One past the last word's cycle: 4 words from cycle 10 end at 14.
      const std::uint32_t send_end = send.start_cycle + send.words;
      if (!span.seen || send_end > span.end) {
        span.end = send_end;
        span.end_tile = send.tile;
      }
      // Needs no test of `seen`, because the first match has already set `end` from its send
      // above.
      if (receive.end_cycle > span.end) {
        span.end = receive.end_cycle;
        span.end_tile = receive.tile;
      }
      span.seen = true;
    }
    return result;
  }

  // Matches of each transfer, grouped: `matches[offsets[t] .. offsets[t + 1])`.
  void group(std::vector<std::size_t>& offsets, std::vector<std::size_t>& grouped) const {
    // A counting sort. Counts are stored one place up so that the running sum turns them into
    // starts: transfers with 2, 0 and 3 matches give 0, 2, 0, 3 and then 0, 2, 2, 5.
    offsets.assign(transfers.size() + 1, 0);
    for (const Match& match : v.report.matches) {
      if (match.transfer) ++offsets[*match.transfer + 1];
    }
    for (std::size_t t = 0; t < transfers.size(); ++t) offsets[t + 1] += offsets[t];
    grouped.resize(offsets.back());
    // A separate cursor for each transfer, so that `offsets` keeps the starts the caller slices
    // with.
    std::vector<std::size_t> next(offsets.begin(), offsets.end() - 1);
    for (std::size_t m = 0; m < v.report.matches.size(); ++m) {
      if (const auto t = v.report.matches[m].transfer) grouped[next[*t]++] = m;
    }
  }

  void check_order() {
    const std::vector<Span> span = spans();
    std::vector<std::size_t> offsets;
    std::vector<std::size_t> grouped;
    group(offsets, grouped);
    const auto matches_of = [&](std::size_t t) {
      return std::span<const std::size_t>(grouped).subspan(offsets[t], offsets[t + 1] - offsets[t]);
    };
    for (std::size_t t = 0; t < transfers.size(); ++t) {
      const documents::TransferRef transfer = transfers[t];
      const std::span<const std::size_t> after = transfer.after;
      for (auto it = after.begin(); it != after.end(); ++it) {
        // Used directly as an index into `span`, so the entries of `after` must be valid transfer
        // indices.
        const std::size_t before = *it;
        // A transfer that no match was assigned to has no cycles to compare.
        if (!span[t].seen || !span[before].seen) continue;
        // Searches only the entries ahead of this one: in {3, 5, 3} the last 3 is found earlier
        // and skipped.
        if (std::find(after.begin(), it, before) != it) continue;  // named twice
        // Starting on the end cycle itself counts as a violation: with an end of 14, a start on 14
        // is reported and one on 15 is not.
        if (span[t].start <= span[before].end) {
          v.add(FindingKind::OrderViolation, transfer.sender, span[t].start, span[t].start_word,
                text({transfer_text(transfers, t), " starts on cycle ", number(span[t].start), " on tile ",
                      number(transfer.sender), ", but it comes after ", transfer_text(transfers, before),
                      ", whose last role ends on cycle ", number(span[before].end), " on tile ",
                      number(span[before].end_tile)}));
        }
        // Runs whether or not the order finding was added, so one pair of transfers can yield both
        // kinds.
        check_forward(matches_of(t), matches_of(before), t, before);
      }
    }
  }

  // Transfer `t` comes after `before`: where `t`'s sender forwards words
  // that `before` delivered to it, each such send starts after the receive
  // that writes them has ended. (Only the few receives on that tile are
  // paired with `t`'s sends.)
  void check_forward(std::span<const std::size_t> later, std::span<const std::size_t> earlier, std::size_t t,
                     std::size_t before) {
    const auto& report = v.report;
    for (const std::size_t b : earlier) {
      const FoundReceive& delivered = report.receives[report.matches[b].receive];
      // Only words delivered to the tile that sends `t` can be forwarded by it.
      if (delivered.tile != transfers[t].sender) continue;
      for (const std::size_t a : later) {
        const FoundSend& forward = report.sends[report.matches[a].send];
        // Sharing a single word is enough. With a receive that ends on cycle 40, a send starting
        // on 39 is stale and one starting on 40 is not.
        if (!overlaps(forward.source, forward.words, delivered.destination, delivered.words) ||
            forward.start_cycle >= delivered.end_cycle) {
          continue;
        }
        stale(forward.tile, forward.start_cycle, forward.word_index,
              text({"tile ", number(forward.tile), " sends ", words_text(forward.words), " from ", hex(forward.source),
                    " for ", transfer_text(transfers, t), " on cycle ", number(forward.start_cycle),
                    ", before the receive of ", transfer_text(transfers, before),
                    " that writes them (mux wait in word ", number(delivered.word_index), ") ends on cycle ",
                    number(delivered.end_cycle), ": the words forwarded are not the words received"}));
      }
    }
  }

  static bool overlaps(std::uint64_t first, std::uint64_t words, std::uint64_t other, std::uint64_t other_words) {
    // Half-open byte ranges, so neighbours do not overlap: 4 words at 0x100 end at 0x110, where
    // the next range may begin.
    return first < other + 4 * other_words && other < first + 4 * words;
  }

  void stale(std::uint16_t tile, std::uint32_t cycle, std::size_t word, std::string message) {
    // One finding per event, however many roles of the other transfer it meets.
    const std::pair event(tile, word);
    // A send is identified by its tile and word index, so the first receive it conflicts with
    // supplies the message.
    if (std::ranges::find(stale_events, event) != stale_events.end()) return;
    stale_events.push_back(event);
    v.add(FindingKind::StaleForward, tile, cycle, word, std::move(message));
  }
};

}  // namespace

void compare_with_description(Verification& v, documents::TransferList transfers) {
  // Aggregate initialization: the values follow the order in which `Checker` declares its members.
  Checker checker{v, transfers, {}, {}, {}, {}};
  checker.index_pairs();
  checker.assign();
  // Both temporary lists live until `compare` returns, which keeps the pointers in `missing` and
  // `extra` good for as long as they are read.
  checker.compare(checker.asked(), checker.moved());
  checker.check_order();
}

}  // namespace velquor::detail
