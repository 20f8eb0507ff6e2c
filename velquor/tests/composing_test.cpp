#include <velquor/composing.hpp>
#include <velquor/scheduling.hpp>
#include <velquor/verifying.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace velquor {
namespace {

const Topology& board() {
  static const Topology topology = Topology::quarn();
  return topology;
}

// What a program does, read back from its words alone: sends by start cycle
// and receives by the cycle their mux wait ends.
struct ReadBack {
  struct Send {
    std::uint64_t cycle, words, source;
  };
  struct Receive {
    std::uint64_t wait_end, source_tile, destination;
  };
  std::vector<Send> sends;
  std::vector<Receive> receives;
  std::uint64_t horizon = 0;
};

ReadBack read_back(const std::vector<std::uint32_t>& words) {
  ReadBack out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::uint32_t word = words[i];
    if ((word & LONG_OPCODE_MASK) == SEND_OPCODE) {
      std::uint64_t count = instruction_advance(word);
      if (i + 1 < words.size() && (words[i + 1] & LONG_OPCODE_MASK) == layout::SEND_OFF_OPCODE) {
        count += instruction_advance(words[i + 1]);
      }
      out.sends.push_back({out.horizon, count, 4ull * layout::SEND_BASE.extract(word)});
    }
    // The mux wait names the sender's physical tile; the XPIC waits of the
    // data stages carry 0x640, which no tile number reaches.
    if ((word & layout::PIC_OPCODE_MASK) == layout::XPIC_OPCODE && layout::XPIC_OPERAND.extract(word) < 0x640) {
      const auto pic = std::find_if(words.begin() + static_cast<std::ptrdiff_t>(i), words.end(), [](std::uint32_t w) {
        return (w & layout::PIC_OPCODE_MASK) == layout::PIC_OPCODE;
      });
      const std::uint64_t window_word = pic == words.end() ? 0 : (*pic & 0x1FFF);
      out.receives.push_back(
          {out.horizon + instruction_advance(word), layout::XPIC_OPERAND.extract(word), 0x50000 + 4 * window_word});
    }
    out.horizon += instruction_advance(word);
  }
  return out;
}

// Checks a composed exchange against its description through the programs'
// words: every piece's send and every receive where the schedule puts them,
// every program spanning the horizon, the bound below the horizon.
void expect_realised(const std::vector<Transfer>& transfers, const ComposedExchange& composed) {
  ASSERT_EQ(composed.programs.size(), board().tile_count());
  ASSERT_EQ(composed.transfers.size(), transfers.size());
  EXPECT_LE(composed.lower_bound, composed.horizon);
  std::vector<ReadBack> programs;
  for (std::size_t tile = 0; tile < composed.programs.size(); ++tile) {
    const TileProgram& program = composed.programs[tile];
    ASSERT_EQ(program.logical_tile, tile);
    ASSERT_EQ(program.words.front(), ROW_ENTRY_INSTRUCTION);
    ASSERT_EQ(program.words.back(), ROW_RETURN_INSTRUCTION);
    programs.push_back(read_back(program.words));
    ASSERT_EQ(programs.back().horizon, composed.horizon) << "tile " << tile;
  }
  for (std::size_t t = 0; t < transfers.size(); ++t) {
    const Transfer& transfer = transfers[t];
    std::uint32_t words = 0;
    for (const ComposedPiece& piece : composed.transfers[t].pieces) {
      EXPECT_EQ(piece.source, transfer.source + 4 * words);
      EXPECT_EQ(piece.destination, transfer.destination + 4 * words);
      words += piece.words;
      const auto& sends = programs[transfer.sender].sends;
      EXPECT_TRUE(std::ranges::any_of(sends, [&](const ReadBack::Send& send) {
        return send.cycle == piece.start_cycle && send.words == piece.words && send.source == piece.source;
      })) << "transfer " << t << " send at " << piece.start_cycle;
      ASSERT_EQ(piece.receive_cycles.size(), transfer.receivers.size());
      for (std::size_t r = 0; r < transfer.receivers.size(); ++r) {
        const auto& receives = programs[transfer.receivers[r]].receives;
        EXPECT_TRUE(std::ranges::any_of(receives, [&](const ReadBack::Receive& receive) {
          return receive.wait_end == piece.receive_cycles[r] + 1ull &&
                 receive.source_tile == board().logical_to_physical[transfer.sender] &&
                 receive.destination == piece.destination;
        })) << "transfer " << t << " receiver " << transfer.receivers[r];
      }
    }
    EXPECT_EQ(words, transfer.words);
  }
}

// The verifier reads nothing but the words, and checks them against the
// description.
void expect_verified(const std::vector<Transfer>& transfers, const ComposedExchange& composed) {
  const ExchangeReport report = verify_exchange(board(), composed.programs, ProgramForm::Whole, transfers).value();
  for (const Finding& finding : report.findings) {
    ADD_FAILURE() << finding_name(finding.kind) << " on tile " << finding.tile << " at cycle " << finding.cycle << ": "
                  << finding.message;
  }
  EXPECT_EQ(report.horizon, composed.horizon);
}

// A small effort by default: what is checked here is that every schedule,
// greedy or searched, is laid word for word; the search's reach has tests
// of its own.
ComposedExchange compose_checked(const std::vector<Transfer>& transfers, ComposeOptions options = {.effort = 2'000}) {
  auto composed = compose_exchange(board(), transfers, options);
  EXPECT_TRUE(composed.has_value()) << (composed ? "" : composed.error().message);
  if (!composed) return {};
  expect_realised(transfers, *composed);
  expect_verified(transfers, *composed);
  return std::move(*composed);
}

// Random exchanges on a few dozen tiles: sizes from 1 word to the whole
// window (pieces past 4148 words), multicasts, `after` chains whose transfer
// forwards what the one before received, so roles run far past cycle 4096.
std::vector<Transfer> random_exchange(std::uint32_t seed) {
  std::mt19937 random(seed);
  const auto pick = [&](std::uint32_t low, std::uint32_t high) {
    return std::uniform_int_distribution<std::uint32_t>(low, high)(random);
  };
  std::vector<std::uint16_t> tiles;
  for (std::uint16_t t = 0; t < 24; ++t) tiles.push_back(static_cast<std::uint16_t>(t * 61 % 1472));
  std::vector<std::uint32_t> window_used(board().tile_count(), 0);  // words, per tile
  std::vector<std::uint32_t> source_used(board().tile_count(), 0);
  std::vector<Transfer> out;
  const std::uint32_t count = pick(5, 40);
  for (std::uint32_t i = 0; out.size() < count && i < 4 * count; ++i) {
    Transfer transfer;
    transfer.name = "t" + std::to_string(out.size());
    const bool relay = !out.empty() && pick(0, 4) == 0;
    const Transfer* before = relay ? &out[pick(0, static_cast<std::uint32_t>(out.size() - 1))] : nullptr;
    transfer.sender = before ? before->receivers[0] : tiles[pick(0, 23)];
    const std::uint32_t fan = pick(0, 5) == 0 ? pick(2, 6) : 1;
    while (transfer.receivers.size() < fan) {
      const std::uint16_t tile = tiles[pick(0, 23)];
      if (tile != transfer.sender && std::ranges::find(transfer.receivers, tile) == transfer.receivers.end()) {
        transfer.receivers.push_back(tile);
      }
    }
    transfer.words = before ? before->words : (pick(0, 9) == 0 ? pick(4149, 8192) : pick(1, 300));
    std::uint32_t offset = 0;
    for (const std::uint16_t tile : transfer.receivers) offset = std::max(offset, window_used[tile]);
    if (offset + transfer.words > RECEIVE_WINDOW_WORDS) continue;
    for (const std::uint16_t tile : transfer.receivers) window_used[tile] = offset + transfer.words;
    transfer.destination = RECEIVE_WINDOW_BASE + 4 * offset;
    if (before) {
      transfer.source = before->destination;
      transfer.after.push_back(static_cast<std::size_t>(before - out.data()));
    } else {
      transfer.source = 0x1000 + 4 * source_used[transfer.sender];
      source_used[transfer.sender] += transfer.words;
    }
    out.push_back(std::move(transfer));
  }
  return out;
}

TEST(Composer, RandomExchangesAreRealisedWordForWord) {
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::vector<Transfer> transfers = random_exchange(seed);
    const ComposedExchange composed = compose_checked(transfers);
    // Every `after` is kept: a transfer starts after the roles it follows end.
    for (std::size_t t = 0; t < transfers.size(); ++t) {
      for (const std::size_t before : transfers[t].after) {
        std::uint64_t end = 0;
        for (const ComposedPiece& piece : composed.transfers[before].pieces) {
          for (std::size_t r = 0; r < piece.receive_cycles.size(); ++r) {
            const std::uint16_t physical = board().logical_to_physical[transfers[before].receivers[r]];
            end = std::max<std::uint64_t>(end, piece.receive_cycles[r] + 2u * (physical >> 6) + piece.words + 58);
          }
        }
        for (const ComposedPiece& piece : composed.transfers[t].pieces) EXPECT_GT(piece.start_cycle, end);
      }
    }
  }
}

// Two plain delays side by side end on the cycle that one delay of their
// sum does, so the layout lays one: a receive's tail holds the wait after the
// receive, and a send's own wait the whole gap before it. The realised and
// verified checks of compose_checked hold every event to its cycle.
TEST(Composer, NoTwoDelaysSideBySide) {
  const auto is_delay = [](std::uint32_t word) { return (word & layout::DELAY_OPCODE_MASK) == layout::DELAY_OPCODE; };
  const auto mergeable = [&](std::uint32_t a, std::uint32_t b) {
    return is_delay(a) && is_delay(b) && instruction_advance(a) + instruction_advance(b) <= 0x80000;
  };
  for (std::uint32_t seed = 1; seed <= 10; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const ComposedExchange composed = compose_checked(random_exchange(seed));
    for (const TileProgram& program : composed.programs) {
      const auto pair = std::ranges::adjacent_find(program.words, mergeable);
      EXPECT_EQ(pair, program.words.end())
          << "tile " << program.logical_tile << ", word " << (pair - program.words.begin());
    }
  }
}

TEST(Composer, SameInputSameBytes) {
  const std::vector<Transfer> transfers = random_exchange(7);
  const auto first = compose_exchange(board(), transfers);
  const auto second = compose_exchange(board(), transfers);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(write_composed_json(*first), write_composed_json(*second));
}

// Without the records of its pieces, the composed document is written from
// the description and the flat schedule, byte for byte as from the records:
// transfers cut into pieces, per-receiver destinations, multicasts, names
// that need escapes, and no transfers at all.
TEST(Composer, DocumentFromTheFlatScheduleIsTheSame) {
  std::vector<Transfer> cut = {
      {.name = "long \"one\"", .sender = 0, .receivers = {1, 700}, .words = 5000, .source = 0x1000,
       .destination = 0x50000, .after = {}, .destinations = {0x50000, 0x52000}},
      {.name = "after", .sender = 700, .receivers = {1400}, .words = 5000, .source = 0x52000, .destination = 0x50000,
       .after = {0}},
  };
  for (const std::vector<Transfer>& transfers : {random_exchange(3), cut, std::vector<Transfer>{}}) {
    ComposeOptions flat;
    flat.transfers = false;
    const auto whole = compose_exchange(board(), transfers);
    const auto starts = compose_exchange(board(), transfers, flat);
    ASSERT_TRUE(whole && starts) << (whole ? std::string() : whole.error().message);
    EXPECT_TRUE(starts->transfers.empty());
    std::vector<std::uint32_t> expected;
    for (const ComposedTransfer& transfer : whole->transfers) {
      for (const ComposedPiece& piece : transfer.pieces) expected.push_back(piece.start_cycle);
    }
    EXPECT_EQ(starts->piece_starts, expected);
    std::ostringstream written;
    ASSERT_TRUE(write_composed_json(*starts, board(), transfers, written));
    EXPECT_EQ(written.str(), write_composed_json(*whole));

    // The same exchange from the flat table, to the byte.
    const TransferTable table = table_of(transfers);
    const auto from_table = compose_exchange(board(), table, flat);
    ASSERT_TRUE(from_table) << from_table.error().message;
    EXPECT_EQ(from_table->critical_chain, starts->critical_chain);
    EXPECT_EQ(from_table->bound_witness, starts->bound_witness);
    EXPECT_EQ(from_table->busiest_wait, starts->busiest_wait);
    EXPECT_EQ(busiest_tile(board(), table), busiest_tile(board(), transfers));
    std::ostringstream table_written;
    ASSERT_TRUE(write_composed_json(*from_table, board(), table, table_written));
    EXPECT_EQ(table_written.str(), written.str());
  }
  std::vector<Transfer> faulty = cut;
  faulty[1].receivers = {700};
  const auto refused = compose_exchange(board(), table_of(faulty), ComposeOptions{});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, compose_exchange(board(), faulty).error().message);
  // With its records, an exchange is written from them whatever the
  // description.
  const auto whole = compose_exchange(board(), cut);
  ASSERT_TRUE(whole);
  std::ostringstream written;
  ASSERT_TRUE(write_composed_json(*whole, board(), std::span<const Transfer>{}, written));
  EXPECT_EQ(written.str(), write_composed_json(*whole));
}

// The busiest tile is asked of descriptions not yet judged: a count near
// 2^32 is cut into its 1,035,431 pieces, not counted round and round.
TEST(Composer, BusiestTileOfAnUnjudgedDescription) {
  const std::vector<Transfer> huge = {{.name = "huge", .sender = 0, .receivers = {1, 9999}, .words = 0xFFFFFFFFu, .source = 0, .destination = 0, .after = {}}};
  const std::uint64_t pieces = 1'035'431;
  const std::uint64_t row = board().logical_to_physical[1] >> 6;
  const auto busiest = busiest_tile(board(), huge);
  ASSERT_TRUE(busiest.has_value());
  EXPECT_EQ(*busiest, (BusyTile{.tile = 1, .cycles = 0xFFFFFFFFu + pieces * (2 * row + 57)}));
}

// Progress comes on the calling thread even with several jobs: planning,
// each strategy in turn with the best horizon so far, each turn of the
// searches with the work spent of the budget, then laying.
TEST(Composer, ProgressComesInOrderOnTheCallingThread) {
  using Phase = ComposeProgress::Phase;
  const std::vector<Transfer> transfers = random_exchange(3);
  const std::thread::id caller = std::this_thread::get_id();
  std::vector<ComposeProgress> seen;
  bool elsewhere = false;
  const ComposeOptions options{.effort = 2'000, .jobs = 2, .progress = [&](const ComposeProgress& progress) {
                                 elsewhere = elsewhere || std::this_thread::get_id() != caller;
                                 seen.push_back(progress);
                               }};
  const auto composed = compose_exchange(board(), transfers, options);
  ASSERT_TRUE(composed.has_value());
  EXPECT_FALSE(elsewhere);
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen.front().phase, Phase::Planning);
  EXPECT_EQ(seen.back().phase, Phase::Laying);
  EXPECT_EQ(seen.back().horizon, composed->horizon);
  std::uint32_t step = 0;
  std::uint64_t horizon = UINT64_MAX;
  std::uint64_t spent = 0;
  std::size_t searching = 0;
  for (std::size_t k = 1; k + 1 < seen.size(); ++k) {
    const ComposeProgress& progress = seen[k];
    ASSERT_TRUE(progress.horizon.has_value());
    EXPECT_LE(*progress.horizon, horizon);
    EXPECT_GE(*progress.horizon, composed->horizon);
    horizon = *progress.horizon;
    if (progress.phase == Phase::Searching) {
      ++searching;
      EXPECT_EQ(progress.budget, 2 * options.effort);
      EXPECT_GE(progress.spent, spent);
      EXPECT_LE(progress.spent, progress.budget);
      EXPECT_LE(progress.bound, *progress.horizon);
      spent = progress.spent;
      continue;
    }
    ASSERT_EQ(progress.phase, Phase::Scheduling);
    EXPECT_EQ(searching, 0u) << "a strategy after the searches";
    EXPECT_GE(progress.step, std::max(step, 1u));
    EXPECT_LE(progress.step, progress.steps);
    step = progress.step;
  }
  EXPECT_GT(step, 0u);
}

TEST(Composer, EmptyExchangeGivesIdlePrograms) {
  const auto composed = compose_exchange(board(), {});
  ASSERT_TRUE(composed.has_value());
  EXPECT_EQ(composed->horizon, 0u);
  EXPECT_EQ(composed->programs[5].words, (std::vector<std::uint32_t>{ROW_ENTRY_INSTRUCTION, ROW_RETURN_INSTRUCTION}));
}

// Tile 1 receives 4148 words from tile 0, which ends past cycle 4096, and
// then 3 words from tile 2. The second receive is the only work left for
// tile 2 and tile 1, so it goes tight against the first: its first event ends
// one cycle after the first receive ends, through a delay of the gap and a
// shortened mux wait.
TEST(Composer, ReceiveLaidTightPastCycle4096) {
  const std::vector<Transfer> transfers = {
      {"long", 0, {1}, 4148, 0x1000, 0x50000, {}},
      {"short", 2, {1}, 3, 0x1000, 0x50000 + 4 * 4148, {0}},
  };
  const ComposedExchange composed = compose_checked(transfers);
  const std::uint32_t first_receive = composed.transfers[0].pieces[0].receive_cycles[0];
  const std::uint32_t first_end = first_receive + 2 * (2 >> 6) + 4148 + 58;
  ASSERT_GT(first_end, 4096u);
  EXPECT_EQ(composed.transfers[1].pieces[0].receive_cycles[0], first_end);  // its wait ends at first_end + 1
  const std::vector<std::uint32_t>& words = composed.programs[1].words;
  // entry, the first receive's four words, then the second receive's mux
  // wait of exactly one cycle naming tile 2 (physical 64).
  ASSERT_GE(words.size(), 7u);
  EXPECT_EQ(words[5], delay_xpic(0, 0, 64));
  EXPECT_EQ(plan_event_cycles(std::span(words).first(5)).value(), first_end);
}

// A transfer forwards a block from tile 1 after it arrived; with a receive
// that ends past cycle 4096 the send needs a delay word before its own wait.
TEST(Composer, SendPastCycle4096KeepsItsCycle) {
  const std::vector<Transfer> transfers = {
      {"in", 0, {1}, 8000, 0x1000, 0x50000, {}},
      {"out", 1, {2}, 8000, 0x50000, 0x50000, {0}},
  };
  const ComposedExchange composed = compose_checked(transfers);
  EXPECT_EQ(composed.transfers[1].pieces.size(), 2u);
  EXPECT_GT(composed.transfers[1].pieces[0].start_cycle, 8000u);
}

struct Refusal {
  const char* what;
  std::vector<Transfer> transfers;
  std::size_t transfer;
  const char* field;
  std::optional<std::size_t> other;
  std::optional<ExchangeError> cause;
  const char* message;
};

TEST(Composer, RefusesWithTheTransferFieldAndCause) {
  const Transfer ok{"ok", 0, {1}, 4, 0x1000, 0x50000, {}};
  const auto with = [&](auto change) {
    Transfer transfer = ok;
    transfer.name = "bad";
    change(transfer);
    return std::vector<Transfer>{ok, transfer};
  };
  const std::vector<Refusal> cases = {
      {"no words", with([](Transfer& t) { t.words = 0; }), 1, "words", {}, ExchangeError::Count(0),
       R"(transfer 1 ("bad"): words: 0 words; a transfer moves 1 to 8192 words (the receive window's size) [Count(0)])"},
      {"past the window's size", with([](Transfer& t) { t.words = 8193; }), 1, "words", {}, ExchangeError::Count(8193),
       nullptr},
      {"sender off the board", with([](Transfer& t) { t.sender = 1472; }), 1, "sender", {}, ExchangeError::Tile(1472),
       R"(transfer 1 ("bad"): sender: tile 1472 is not on the board (1472 tiles) [Tile(1472)])"},
      {"no receivers", with([](Transfer& t) { t.receivers.clear(); }), 1, "receivers", {}, ExchangeError::ReceiverSet(),
       nullptr},
      {"receiver repeats", with([](Transfer& t) { t.receivers = {2, 3, 2}; t.destination = 0x50100; }), 1, "receivers",
       {}, ExchangeError::ReceiverSet(),
       R"(transfer 1 ("bad"): receivers: tile 2 appears twice in receivers [ReceiverSet])"},
      {"receiver is the sender", with([](Transfer& t) { t.receivers = {0}; }), 1, "receivers", {},
       ExchangeError::ReceiverSet(), R"(transfer 1 ("bad"): receivers: the sender 0 is also in receivers [ReceiverSet])"},
      {"receiver off the board", with([](Transfer& t) { t.receivers = {1472}; }), 1, "receivers", {},
       ExchangeError::ReceiverSet(),
       R"(transfer 1 ("bad"): receivers: receivers names tile 1472, and the board has tiles 0 to 1471 [ReceiverSet])"},
      {"source not a word", with([](Transfer& t) { t.source = 0x1002; }), 1, "source", {}, ExchangeError::Address(0x1002),
       nullptr},
      {"source past 18 bits", with([](Transfer& t) { t.source = 0xFFFF8; t.destination = 0x50100; }), 1, "source", {},
       ExchangeError::Address(0x100004), nullptr},
      {"destination below the window", with([](Transfer& t) { t.destination = 0x4FFFC; }), 1, "destination", {},
       ExchangeError::Address(0x4FFFC), nullptr},
      {"destination past the window", with([](Transfer& t) { t.destination = 0x57FF8; t.receivers = {2}; }), 1,
       "destination", {}, ExchangeError::Address(0x58004), nullptr},
      {"after names no transfer", with([](Transfer& t) { t.after = {2}; t.receivers = {2}; }), 1, "after", {}, {},
       R"(transfer 1 ("bad"): after: names transfer 2, but the exchange has 2 transfers)"},
      {"destinations overlap", with([](Transfer& t) { t.sender = 2; t.destination = 0x5000C; }), 1, "destination", 0,
       {}, R"(transfer 1 ("bad"): destination: its destination range overlaps that of transfer 0 ("ok") on receiving tile 1)"},
      {"send from memory written unordered", with([](Transfer& t) { t.sender = 1; t.receivers = {2}; t.source = 0x50000; }),
       1, "source", 0, {}, nullptr},
      {"after cycle", {{"a", 0, {1}, 4, 0x1000, 0x50000, {1}}, {"b", 2, {3}, 4, 0x1000, 0x50000, {0}}}, 0, "after", 1, {},
       R"(transfer 0 ("a"): after: a cycle through after: transfer 0 ("a") after transfer 1 ("b") after transfer 0 ("a"))"},
      {"after itself", {{"a", 0, {1}, 4, 0x1000, 0x50000, {0}}}, 0, "after", 0, {}, nullptr},
  };
  for (const Refusal& refusal : cases) {
    SCOPED_TRACE(refusal.what);
    const auto composed = compose_exchange(board(), refusal.transfers);
    ASSERT_FALSE(composed.has_value());
    const ComposeError& error = composed.error();
    EXPECT_EQ(error.transfer, refusal.transfer);
    EXPECT_EQ(error.name, refusal.transfers[refusal.transfer].name);
    EXPECT_EQ(error.field, refusal.field);
    EXPECT_EQ(error.other, refusal.other);
    EXPECT_EQ(error.cause, refusal.cause);
    if (refusal.message) {
      EXPECT_EQ(error.message, refusal.message);
    }
    // Every fault in one judgement begins with the one the composer gives.
    const DescriptionFaults found = description_faults(board(), refusal.transfers);
    ASSERT_FALSE(found.faults.empty());
    EXPECT_EQ(found.faults.front().message, error.message);
  }
}

// Faults of every stage in one description are found in one judgement, in
// its order: each transfer's own, the cycle through `after`, then memory.
TEST(Composer, EveryFaultInOneJudgementUpToALimit) {
  const std::vector<Transfer> transfers = {
      {"a", 0, {1}, 4, 0x1000, 0x50000, {1}},
      {"b", 2, {3}, 4, 0x1000, 0x50000, {0}},
      {"self", 4, {4}, 4, 0x1000, 0x50000, {}},
      {"first", 5, {6}, 4, 0x1000, 0x50000, {}},
      {"second", 7, {6}, 4, 0x1000, 0x50008, {}},
      {"off", 8, {1472}, 4, 0x1000, 0x50000, {}},
      {"empty", 9, {10}, 0, 0x1000, 0x50000, {}},
  };
  const DescriptionFaults found = description_faults(board(), transfers);
  std::vector<std::pair<std::size_t, std::string>> seen;
  for (const DescriptionFault& fault : found.faults) seen.emplace_back(fault.transfer, fault.field);
  EXPECT_EQ(seen, (std::vector<std::pair<std::size_t, std::string>>{
                      {2, "receivers"}, {5, "receivers"}, {6, "words"}, {0, "after"}, {4, "destination"}}));
  EXPECT_EQ(found.total, 5u);
  EXPECT_EQ(found.faults.front().message, compose_exchange(board(), transfers).error().message);

  // One fault a transfer, each pair of overlaps once, however many
  // receivers they share; the limit keeps the first and counts the rest.
  std::vector<Transfer> many;
  for (std::uint16_t k = 0; k < 30; ++k) many.push_back({"t" + std::to_string(k), 0, {0}, 0, 0x1000, 0x50000, {}});
  const DescriptionFaults first = description_faults(board(), many, 20);
  EXPECT_EQ(first.faults.size(), 20u);
  EXPECT_EQ(first.total, 30u);
  EXPECT_EQ(first.faults[19].transfer, 19u);
  const std::vector<Transfer> shared = {{"x", 0, {1, 2, 3}, 4, 0x1000, 0x50000, {}},
                                        {"y", 4, {1, 2, 3}, 4, 0x1000, 0x50004, {}}};
  EXPECT_EQ(description_faults(board(), shared).total, 1u);
  EXPECT_EQ(description_faults(board(), std::vector<Transfer>{transfers[3]}).total, 0u);
}

TEST(Composer, OrderedSendFromWrittenMemoryIsAccepted) {
  const std::vector<Transfer> transfers = {
      {"in", 0, {1}, 4, 0x1000, 0x50000, {}},
      {"mid", 3, {4}, 4, 0x1000, 0x50000, {0}},
      {"out", 1, {2}, 4, 0x50000, 0x50000, {1}},  // ordered through "mid"
  };
  compose_checked(transfers);
}

TEST(Composer, BoundTakesTheBusiestTileThePieceAloneAndTheAfterChain) {
  // Tile 0 to tile 1 (physical 0 to 2, row 0): the route takes -28 cycles to
  // the mux, so the piece starts at 28 and its receive ends at 0 + 100 + 58.
  const Transfer one{"a", 0, {1}, 100, 0x1000, 0x50000, {}};
  EXPECT_EQ(compose_checked({one}).lower_bound, 158u);
  // Tile 1 receives two such blocks: 2 * 158 cycles of holds, and no hold
  // begins before cycle 1 (a receive's first word cannot reach its mux
  // before cycle 0), so the last ends on cycle 316 at the earliest.
  const Transfer two{"b", 2, {1}, 100, 0x1000, 0x50190, {}};
  EXPECT_EQ(compose_checked({one, two}).lower_bound, 2 * 158u);
  // Tile 1 forwards the block to tile 2 (physical 64, row 1): one cycle
  // after the first receive ends, then its own route, phase 2 and 158.
  const Transfer forward{"c", 1, {2}, 100, 0x50000, 0x50000, {0}};
  const std::int32_t mux = time_to_mux(2, 64);
  EXPECT_EQ(compose_checked({one, forward}).lower_bound, static_cast<std::uint32_t>(158 + 1 + mux + 2 + 158));
}

}  // namespace
}  // namespace velquor
