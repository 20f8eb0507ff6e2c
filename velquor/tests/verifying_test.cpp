// The exchange verifier: clean exchanges as the planners and the builder
// make them, then one fault at a time, each expected as exactly its findings.

#include <velquor/velquor.hpp>
#include <velquor/verifying.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace velquor;
using Programs = std::vector<TileProgram>;
using Kinds = std::vector<std::pair<FindingKind, std::uint16_t>>;

// Built on the first call and shared by the tests from then on; the const reference keeps one test
// from altering the board for the next.
const Topology& quarn() {
  static const Topology topology = Topology::quarn();
  return topology;
}

// Copies the words out of the span, so a row must be patched before it is passed here; later edits
// to the plan do not reach the program. The physical tile is left empty, and the PhysicalMismatch
// case fills it in by hand.
TileProgram program(std::uint16_t tile, std::span<const std::uint32_t> words) {
  return TileProgram{tile, std::nullopt, {words.begin(), words.end()}};
}

// Cycles a row spans. value() throws when the row cannot be timed, which ends the running test
// instead of comparing a made-up number.
std::uint32_t horizon_of(std::span<const std::uint32_t> words) { return plan_event_cycles(words).value(); }

// Kind and tile of every finding, in the report's order.
Kinds kinds(const ExchangeReport& report) {
  // The order is kept because tests compare the whole vector: an extra, absent or reordered
  // finding fails them just as a wrong kind does.
  Kinds out;
  for (const Finding& finding : report.findings) out.emplace_back(finding.kind, finding.tile);
  return out;
}

// Serves as the failure message beside an assertion, so that a mismatch shows the findings' texts
// and not just their kinds.
std::string listing(const ExchangeReport& report) {
  std::string out;
  for (const Finding& finding : report.findings) {
    out += std::string(finding_name(finding.kind)) + ": " + finding.message + "\n";
  }
  return out;
}

// Multicast rows, the sender's patched to 0x1000 and receiver i's to
// 0x50000 + 0x100 i, as Rows programs: sender first.
Programs multicast_rows(std::uint16_t sender, std::vector<std::uint16_t> receivers, std::uint32_t words) {
  // Offset 0 leaves the plan's own timing as it is. The addresses are patched before program()
  // copies each row, and the receivers keep their order, so programs[i + 1] belongs to
  // receivers[i]; the fault cases index on that.
  MulticastPlan plan = quarn().multicast(sender, receivers, words, 0).value();
  EXPECT_TRUE(patch_sender_address(plan.sender, 0x1000));
  Programs programs{program(sender, plan.sender)};
  for (std::size_t i = 0; i < receivers.size(); ++i) {
    EXPECT_TRUE(patch_receiver_address(plan.receivers[i], static_cast<std::uint32_t>(0x50000 + 0x100 * i)));
    programs.push_back(program(receivers[i], plan.receivers[i]));
  }
  return programs;
}

// The relay of examples/: tile 0 multicasts 64 words to tile 736, which
// forwards them to tile 1286; whole programs ending on one cycle.
struct Relay {
  // The programs and their description must agree: tests either pass both unchanged and expect a
  // clean report, or alter one side and expect the difference to be found.
  Programs programs;
  std::vector<Transfer> transfers;
  std::uint32_t horizon = 0;
};

// Last cycle of a plan over its sender and receiver rows. The receivers count too, because a
// receive ends well after the send it takes.
std::uint32_t plan_horizon(const MulticastPlan& plan) {
  std::uint32_t longest = horizon_of(plan.sender);
  for (const auto& row : plan.receivers) longest = std::max(longest, horizon_of(row));
  return longest;
}

Relay relay() {
  const std::uint16_t first_receivers[] = {736};
  // The first plan ends on cycle 122, so the second is offset by 122 + 1 = 123. Tile 736 then
  // starts to send one cycle after its receive is over; a smaller offset would let the two roles
  // collide on its timeline.
  MulticastPlan first = quarn().multicast(0, first_receivers, 64, 0).value();
  const std::uint16_t second_receivers[] = {1286};
  MulticastPlan second = quarn().multicast(736, second_receivers, 64, plan_horizon(first) + 1).value();
  EXPECT_TRUE(patch_sender_address(first.sender, 0x52000));
  EXPECT_TRUE(patch_receiver_address(first.receivers[0], 0x50000));
  // The same address as the receive above: the relay sends on the buffer that the first multicast
  // has just filled.
  EXPECT_TRUE(patch_sender_address(second.sender, 0x50000));
  EXPECT_TRUE(patch_receiver_address(second.receivers[0], 0x51000));
  // The second plan starts after the first has ended, so its horizon bounds both and can serve as
  // the common end of the three programs.
  const std::uint32_t horizon = plan_horizon(second);

  // Lays one tile's rows into one program and ends it on the shared horizon. Rows are passed in
  // the order they occur in time. finish() is called on an rvalue, so the builder is spent
  // afterwards.
  const auto finish = [&](std::vector<const ExchangeRow*> rows) {
    PlanProgramBuilder builder;
    for (const ExchangeRow* row : rows) EXPECT_TRUE(builder.append_scheduled_row(*row));
    return std::move(builder).finish(horizon).value();
  };
  Relay out;
  out.horizon = horizon;
  // Tile 736 plays two roles and gets one program holding both rows, receive first. Two separate
  // programs for it would be reported as a DuplicateProgram.
  out.programs = {TileProgram{0, std::nullopt, finish({&first.sender})},
                  TileProgram{736, std::nullopt, finish({&first.receivers[0], &second.sender})},
                  TileProgram{1286, std::nullopt, finish({&second.receivers[0]})}};
  // Addresses and word counts repeat what was planned and patched above. The last field of the
  // second transfer, {0}, is an index into this list: the relay must follow the weights.
  out.transfers = {Transfer{"weights", 0, {736}, 64, 0x52000, 0x50000, {}},
                   Transfer{"relay", 736, {1286}, 64, 0x50000, 0x51000, {0}}};
  return out;
}

// ---------------------------------------------------------------------------
// Clean exchanges
// ---------------------------------------------------------------------------

TEST(VerifyClean, MulticastToEveryTile) {
  // Tiles 1 to 1471, that is 1471 receivers; with the sender this makes the 1472 programs and
  // roles counted below.
  std::vector<std::uint16_t> receivers;
  for (std::uint16_t tile = 1; tile < 1472; ++tile) receivers.push_back(tile);
  MulticastPlan plan = quarn().multicast(0, receivers, 3, 0).value();
  Programs programs{program(0, plan.sender)};
  // These rows are left unpatched and are still expected to verify clean, unlike a finalized
  // point-to-point receiver, whose unpatched destination lies outside the window.
  for (std::size_t i = 0; i < receivers.size(); ++i) programs.push_back(program(receivers[i], plan.receivers[i]));

  const ExchangeReport report = verify_exchange(quarn(), programs, ProgramForm::Rows);
  EXPECT_TRUE(report.clean()) << listing(report);
  ASSERT_EQ(report.sends.size(), 1u);
  EXPECT_EQ(report.sends[0].words, 3u);
  EXPECT_EQ(report.sends[0].direction, 3u);
  EXPECT_EQ(report.receives.size(), 1471u);
  EXPECT_EQ(report.matches.size(), 1471u);
  EXPECT_EQ(report.roles.size(), 1472u);
  EXPECT_EQ(report.programs.size(), 1472u);
  std::uint32_t longest = 0;
  // The receivers alone are enough here: they outlast the sender, so the report's horizon is the
  // longest of their rows.
  for (const auto& row : plan.receivers) longest = std::max(longest, horizon_of(row));
  EXPECT_EQ(report.horizon, longest);
}

TEST(VerifyClean, RelayLaidByTheBuilderWithItsDescription) {
  const Relay fixture = relay();
  // With a description the result is an expected, since the description itself can be refused;
  // without one the report comes back directly.
  const ExchangeReport report = verify_exchange(quarn(), fixture.programs, ProgramForm::Whole, fixture.transfers).value();
  EXPECT_TRUE(report.clean()) << listing(report);
  EXPECT_EQ(report.horizon, fixture.horizon);
  ASSERT_EQ(report.matches.size(), 2u);
  EXPECT_EQ(report.matches[0].transfer, 0u);
  EXPECT_EQ(report.matches[1].transfer, 1u);

  // Tile 736: receive, then send, as the builder laid them. The multicast
  // receive of 64 words waits until cycle 0 and ends at its row's horizon 122;
  // the send starts on cycle 123.
  std::vector<Role> relay_roles;
  // Filtering keeps the report's order, so the checks below also establish that the receive is
  // listed before the send.
  std::ranges::copy_if(report.roles, std::back_inserter(relay_roles), [](const Role& r) { return r.tile == 736; });
  ASSERT_EQ(relay_roles.size(), 2u);
  EXPECT_EQ(relay_roles[0].kind, RoleKind::Receive);
  // The mux wait fires on cycle 0 and the role holds the tile from the cycle after it. The end is
  // 64 words + 58 = 122, with nothing added for the tile's row.
  EXPECT_EQ(relay_roles[0].begin, 1u);
  EXPECT_EQ(relay_roles[0].end, 122u);
  EXPECT_EQ(relay_roles[1].kind, RoleKind::Send);
  EXPECT_EQ(relay_roles[1].begin, 123u);
  // 123 + 64 = 187: a send's end is its first cycle plus its word count.
  EXPECT_EQ(relay_roles[1].end, 123u + 64u);
  EXPECT_EQ(report.receives[0].destination, 0x50000u);
  EXPECT_EQ(report.sends[1].source, 0x50000u);
}

TEST(VerifyClean, PointToPointAtEveryReceiveShape) {
  // 52 and 53 words differ in the PIC count alone, 1 and 51 lie below them, and 4148 is the
  // largest count these tests plan successfully.
  for (const std::uint32_t words : {1u, 51u, 52u, 53u, 4148u}) {
    SCOPED_TRACE(words);
    Plan plan = quarn().point_to_point(0, 1286, words).value();
    // Finalizing has to come before patching: the planner's point-to-point receiver row still
    // carries a patch index, and the verifier reports such a row as UnfinalizedRow.
    ExchangeRow receiver = finalize_point_receiver(plan.receiver, 0).value();
    ASSERT_TRUE(patch_sender_address(plan.sender, 0x1000));
    ASSERT_TRUE(patch_receiver_address(receiver, 0x50040));
    const Programs programs{program(0, plan.sender), program(1286, receiver)};

    const ExchangeReport report = verify_exchange(quarn(), programs, ProgramForm::Rows);
    EXPECT_TRUE(report.clean()) << listing(report);
    ASSERT_EQ(report.receives.size(), 1u);
    EXPECT_EQ(report.receives[0].words, words);
    EXPECT_EQ(report.receives[0].receive_cycle, 112u);
    EXPECT_EQ(report.receives[0].destination, 0x50040u);
    // The receive cycle 112, plus 58, plus the words: 171 for one word and 4318 for 4148. The same
    // formula holds across the different row shapes.
    EXPECT_EQ(report.receives[0].end_cycle, 170u + words);
    EXPECT_EQ(report.sends[0].source, 0x1000u);
    EXPECT_EQ(report.matches.size(), 1u);
  }
}

// A receive's tail may also hold the wait after the receive, as the composer
// lays it: the receive ends where its shape's tail would, the tile's timeline
// where the longer delay does. A shorter tail stays a receive-shape finding.
TEST(VerifyClean, ATailLongerThanItsShapeHoldsTheWaitAfterTheReceive) {
  Plan plan = quarn().point_to_point(0, 1286, 3).value();
  ExchangeRow receiver = finalize_point_receiver(plan.receiver, 0).value();
  ASSERT_TRUE(patch_sender_address(plan.sender, 0x1000));
  ASSERT_TRUE(patch_receiver_address(receiver, 0x50040));
  // Pins the tail that the shape asks for. A delay(n) spans n + 1 cycles, so the row lasts 113 for
  // the mux wait, 3 for the XPIC, 49 for the PIC and 8 here, 173 in total.
  ASSERT_EQ(receiver[4], delay(7));
  // Twenty cycles longer than the shape's tail: the receive still ends on 173, while the tile's
  // timeline, and with it the horizon, moves to 193.
  receiver[4] = delay(27);
  const ExchangeReport report =
      verify_exchange(quarn(), Programs{program(0, plan.sender), program(1286, receiver)}, ProgramForm::Rows);
  EXPECT_TRUE(report.clean()) << listing(report);
  ASSERT_EQ(report.receives.size(), 1u);
  EXPECT_EQ(report.receives[0].end_cycle, 173u);
  EXPECT_EQ(report.horizon, 193u);
}

// Tile 1 receives 4148 words from tile 0, then 3 words from tile 2 in a row
// offset past cycle 4096: the offset's delay, shortened by the builder to a
// single cycle, stands before the mux wait, tight against the first receive.
struct LateRoles {
  // The expected cycle is kept beside the programs because it is worked out from the plan before
  // its row is shifted and merged.
  Programs programs;
  std::uint32_t second_receive_cycle = 0;
};

// The first receive fills 4148 * 4 = 0x40D0 bytes, up to 0x540D0. The default second destination
// 0x56000 lies beyond that; a caller passing 0x54000 makes the two overlap.
LateRoles late_roles(std::uint32_t first_destination = 0x50000, std::uint32_t second_destination = 0x56000) {
  const std::uint16_t to_one[] = {1};
  MulticastPlan first = quarn().multicast(0, to_one, 4148, 0).value();
  MulticastPlan second = quarn().multicast(2, to_one, 3, 0).value();
  EXPECT_TRUE(patch_receiver_address(first.receivers[0], first_destination));
  EXPECT_TRUE(patch_receiver_address(second.receivers[0], second_destination));
  // Read before the shift, while the mux wait is still word 1; offset_plan puts a delay in front
  // of it.
  const std::uint32_t second_receive = layout::XPIC_CYCLES.extract(second.receivers[0][1]);
  // One cycle past the end of the first receive, which takes at least 4148 + 58 = 4206 cycles, so
  // the second plan falls entirely after cycle 4096.
  const std::uint32_t shift = horizon_of(first.receivers[0]) + 1;
  // Sender and receiver move by the same amount. Shifting just one of them would make the words
  // arrive on a cycle the mux wait does not expect.
  EXPECT_TRUE(offset_plan(second.sender, shift));
  EXPECT_TRUE(offset_plan(second.receivers[0], shift));

  PlanProgramBuilder receiver;
  EXPECT_TRUE(receiver.append_scheduled_row(first.receivers[0]));
  EXPECT_TRUE(receiver.append_scheduled_row(second.receivers[0]));
  // The offset's delay now waits a single cycle, just before the mux wait.
  EXPECT_EQ(receiver.words[5], delay(0));
  // Taken from the builder before finish() consumes it. The three programs are then padded to this
  // one cycle; differing ends would be reported as a HorizonMismatch.
  const std::uint32_t horizon = std::max(receiver.event_cycles, horizon_of(second.sender));
  const auto whole = [&](const ExchangeRow& row) {
    PlanProgramBuilder builder;
    EXPECT_TRUE(builder.append_scheduled_row(row));
    return std::move(builder).finish(horizon).value();
  };
  LateRoles out;
  out.programs = {TileProgram{0, std::nullopt, whole(first.sender)},
                  TileProgram{1, std::nullopt, std::move(receiver).finish(horizon).value()},
                  TileProgram{2, std::nullopt, whole(second.sender)}};
  // The plan's own receive cycle carried over by the shift: an absolute cycle, worked out apart
  // from the verifier's count.
  out.second_receive_cycle = shift + second_receive;
  return out;
}

TEST(VerifyClean, RolesPastCycle4096AfterAShortenedWait) {
  const LateRoles fixture = late_roles();
  const ExchangeReport report = verify_exchange(quarn(), fixture.programs);
  EXPECT_TRUE(report.clean()) << listing(report);
  ASSERT_EQ(report.receives.size(), 2u);
  EXPECT_GT(report.receives[1].receive_cycle, 4096u);
  EXPECT_EQ(report.receives[1].receive_cycle, fixture.second_receive_cycle);
  EXPECT_EQ(report.matches.size(), 2u);

  // The same timing laid as a delay over most of the gap and a shortened
  // mux wait: words 5 and 6 span the same cycles.
  LateRoles shortened = late_roles();
  auto& words = shortened.programs[1].words;
  const std::uint32_t wait = layout::XPIC_CYCLES.extract(words[6]);  // the plan's receive cycle
  // delay(0) and a mux wait of `wait` span 1 + (wait + 1) cycles together. With wait = 10 that is
  // 12, so gap is 6: delay(5) takes 6 cycles and the new mux wait of 5 takes the other 6.
  const std::uint32_t gap = (wait + 2) / 2;
  words[5] = delay(gap - 1);
  // The operand names the physical tile listened to and is carried over unchanged; only the split
  // of the waiting time differs.
  words[6] = delay_xpic(wait + 1 - gap, 0, layout::XPIC_OPERAND.extract(words[6]));
  const ExchangeReport again = verify_exchange(quarn(), shortened.programs);
  EXPECT_TRUE(again.clean()) << listing(again);
  EXPECT_EQ(again.receives[1].receive_cycle, fixture.second_receive_cycle);
}

// ---------------------------------------------------------------------------
// One fault at a time
// ---------------------------------------------------------------------------

struct Fault {
  // `inject` edits a private copy of the clean programs; `expected` lists the findings in the
  // report's order, and the name labels a failure.
  const char* name;
  std::function<void(Programs&)> inject;
  Kinds expected;
};

// Multicast of 3 words from tile 0 to tiles 274 and 1286, as rows: sender
// [entry, delay(22), send(3 words, dir 3), return]; each receiver [entry,
// mux wait(0, physical 0), XPIC(2), PIC(48), delay(7), return].
TEST(VerifyFaults, EachFaultGivesExactlyItsFindings) {
  // p[0] is the sender, p[1] tile 274 and p[2] tile 1286. encode_send takes the word count less
  // one, so 2 means three words and 1 means two. PIC and send addresses are word addresses:
  // 0x50000 / 4 = 0x14000. When just one receiver's mux wait is wrong, the other still takes the
  // send, so no UnmatchedSend joins the findings. A send of three words from 0x3FFFE would reach
  // 0x40001, beyond the 0x40000 words that 18 bits can address.
  const std::vector<Fault> faults = {
      {"mux wait one cycle off",
       [](Programs& p) { p[1].words[1] = delay_xpic(1, 0, 0); },
       {{FindingKind::UnmatchedReceive, 274}}},
      {"wrong sender tile in the mux wait",
       [](Programs& p) { p[2].words[1] = delay_xpic(0, 0, 2); },
       {{FindingKind::UnmatchedReceive, 1286}}},
      {"PIC count that fits no shape",
       [](Programs& p) { p[1].words[3] = delay_pic(47, 0, 0x14040); },
       {{FindingKind::PicCount, 274}}},
      {"receivers whose sender row is missing",
       [](Programs& p) { p.erase(p.begin()); },
       {{FindingKind::UnmatchedReceive, 274}, {FindingKind::UnmatchedReceive, 1286}}},
      {"send with one word too few",
       [](Programs& p) { p[0].words[2] = *encode_send(1, 3, 0x1000 / 4); },
       {{FindingKind::CountMismatch, 274}, {FindingKind::CountMismatch, 1286}}},
      {"send in direction 0",
       [](Programs& p) { p[0].words[2] = *encode_send(2, 0, 0x1000 / 4); },
       {{FindingKind::WrongDirection, 274}, {FindingKind::WrongDirection, 1286}}},
      {"destination running past the window's end",
       [](Programs& p) { p[2].words[3] = delay_pic(48, 0, 0x14000 + 0x1FFE); },
       {{FindingKind::DestinationOutsideWindow, 1286}}},
      {"send-off with no send before it",
       [](Programs& p) {
         // The send-off takes one cycle and delay(21) takes 22, together the 23 of the original
         // delay(22). The send still starts on time, which leaves the stray send-off as the sole
         // finding.
         p[0].words = {ROW_ENTRY_INSTRUCTION,
                       send_off(0, 3, 0),
                       delay(21),
                       *encode_send(2, 3, 0x1000 / 4),
                       ROW_RETURN_INSTRUCTION,
                       0,
                       0,
                       0,
                       0};
       },
       {{FindingKind::StraySendOff, 0}}},
      {"stage word after the return of a row",
       [](Programs& p) { p[1].words[7] = delay_xpic(2, 0, 0x640); },
       {{FindingKind::RowShape, 274}}},
      {"row without its return word", [](Programs& p) { p[1].words[5] = 0; }, {{FindingKind::MissingReturn, 274}}},
      {"a run of data words",
       [](Programs& p) {
         // The delay stays at 22 and the receivers are expected to match still, so the two data
         // words must not count as cycles. The pair yields one finding for the run, not one for
         // each word.
         p[0].words = {ROW_ENTRY_INSTRUCTION,  7, 8, delay(22), *encode_send(2, 3, 0x1000 / 4),
                       ROW_RETURN_INSTRUCTION, 0, 0, 0};
       },
       {{FindingKind::UnexpectedWord, 0}}},
      {"words after the mux wait in no receive shape",
       [](Programs& p) { p[1].words[4] = delay(6); },
       {{FindingKind::ReceiveShape, 274}}},
      {"two programs for one tile", [](Programs& p) { p.push_back(p[1]); }, {{FindingKind::DuplicateProgram, 274}}},
      {"physical tile disagreeing with the board",
       [](Programs& p) { p[1].physical_tile = 10; },
       {{FindingKind::PhysicalMismatch, 274}}},
      {"tile the board does not have",
       [](Programs& p) { p.push_back(program(1472, p[1].words)); },
       {{FindingKind::UnknownTile, 1472}}},
      {"mux wait naming no tile of the board",
       [](Programs& p) { p[1].words[1] = delay_xpic(0, 0, 1500); },
       {{FindingKind::UnknownSender, 274}}},
      {"receive from the tile itself",
       [](Programs& p) { p[1].words[1] = delay_xpic(0, 0, 9); },
       {{FindingKind::SelfReceive, 274}}},
      {"send past the word address space",
       [](Programs& p) { p[0].words[2] = *encode_send(2, 3, 0x3FFFE); },
       {{FindingKind::SourceOutOfRange, 0}}},
      {"a second entry word",
       [](Programs& p) {
         // The repeated entry is expected to add no time either: after delay(22) the send still
         // starts on cycle 23, and the receivers stay matched.
         p[0].words = {ROW_ENTRY_INSTRUCTION,
                       delay(22),
                       ROW_ENTRY_INSTRUCTION,
                       *encode_send(2, 3, 0x1000 / 4),
                       ROW_RETURN_INSTRUCTION,
                       0,
                       0,
                       0,
                       0};
       },
       {{FindingKind::RepeatedEntry, 0}}},
  };
  const Programs clean = multicast_rows(0, {274, 1286}, 3);
  // Without this check a finding already present in the base programs could be mistaken for the
  // effect of a fault.
  ASSERT_TRUE(verify_exchange(quarn(), clean, ProgramForm::Rows).clean());
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.name);
    // A fresh copy for each case, so that faults do not add up.
    Programs programs = clean;
    fault.inject(programs);
    const ExchangeReport report = verify_exchange(quarn(), programs, ProgramForm::Rows);
    EXPECT_EQ(kinds(report), fault.expected) << listing(report);
  }
}

TEST(VerifyFaults, UnmatchedReceiveNamesTheNearestSend) {
  Programs programs = multicast_rows(0, {1286}, 3);
  // Single receiver: start 23, receive cycle 0; one cycle later the send arrives on cycle 1.
  programs[0].words[1] = delay(23);
  const ExchangeReport report = verify_exchange(quarn(), programs, ProgramForm::Rows);
  // With a single receiver nothing else takes the late send, so both sides are reported, the
  // sender first. The parentheses around the braced list keep its commas from splitting the
  // macro's arguments.
  ASSERT_EQ(kinds(report), (Kinds{{FindingKind::UnmatchedSend, 0}, {FindingKind::UnmatchedReceive, 1286}}))
      << listing(report);
  EXPECT_EQ(report.findings[1].message,
            "tile 1286 waits for 3 words from tile 0 (physical 0) arriving on cycle 0 (mux wait in word 1); "
            "tile 0 sends nothing that arrives then (its only send arrives on cycle 1)");
  // The finding is placed where the receiver waits, cycle 0 in word 1, and not on cycle 1 where
  // the send arrives.
  EXPECT_EQ(report.findings[1].cycle, 0u);
  EXPECT_EQ(report.findings[1].word_index, 1u);
}

TEST(VerifyFaults, PointToPointReceiverRowStillCarryingItsPatchIndex) {
  const Plan plan = quarn().point_to_point(0, 1286, 3).value();
  const Programs programs{program(0, plan.sender), program(1286, plan.receiver)};
  const ExchangeReport report = verify_exchange(quarn(), programs, ProgramForm::Rows);
  // The unfinalized row gives no receive to match, which is why the sender's words are reported as
  // unmatched too.
  EXPECT_EQ(kinds(report), (Kinds{{FindingKind::UnmatchedSend, 0}, {FindingKind::UnfinalizedRow, 1286}}))
      << listing(report);

  // Finalized but not patched: the destination is word address 0.
  const Programs unpatched{program(0, plan.sender), program(1286, finalize_point_receiver(plan.receiver, 0).value())};
  // Once finalized, the row matches its send, so the destination is the one thing left to report.
  EXPECT_EQ(kinds(verify_exchange(quarn(), unpatched, ProgramForm::Rows)),
            (Kinds{{FindingKind::DestinationOutsideWindow, 1286}}));
}

// 52 and 53 words differ only in the PIC count: swapping it reads as the
// other count; a 60-word stage with the 52-word PIC count fits no shape.
TEST(VerifyFaults, PicCountOfLongReceives) {
  // The planner's PIC count is 50 for 52 words and 51 for 53. The first case plans 52 words and
  // writes 51, so the receiver reads as expecting 53 while 52 are sent; the second is the reverse.
  const struct {
    std::uint32_t words;
    std::uint32_t pic;
    Kinds expected;
  } cases[] = {{52, 51, {{FindingKind::CountMismatch, 1}}},
               {53, 50, {{FindingKind::CountMismatch, 1}}},
               {60, 50, {{FindingKind::PicCount, 1}}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words);
    Plan plan = quarn().point_to_point(0, 1, c.words).value();
    ExchangeRow receiver = finalize_point_receiver(plan.receiver, 0).value();
    ASSERT_TRUE(patch_receiver_address(receiver, 0x50000));
    // In these long receives the PIC is word 2, not word 3 as in the three-word rows. 0x14000 is
    // the patched 0x50000 as a word address, so the count is all that changes.
    receiver[2] = delay_pic(c.pic, 0, 0x14000);
    const Programs programs{program(0, plan.sender), program(1, receiver)};
    const ExchangeReport report = verify_exchange(quarn(), programs, ProgramForm::Rows);
    EXPECT_EQ(kinds(report), c.expected) << listing(report);
  }
}

TEST(VerifyFaults, WholeProgramFaults) {
  {
    SCOPED_TRACE("two programs with different horizons");
    Relay fixture = relay();
    auto& words = fixture.programs[0].words;
    // The increment below is meaningful only on a delay, so the word before the return is first
    // checked to be one.
    ASSERT_EQ(words[words.size() - 2] & layout::DELAY_OPCODE_MASK, layout::DELAY_OPCODE);
    words[words.size() - 2] += 1;  // the sender's padding waits one cycle more
    // The programs of tiles 736 and 1286 still end together; tile 0 is the odd one out and is
    // named.
    EXPECT_EQ(kinds(verify_exchange(quarn(), fixture.programs)), (Kinds{{FindingKind::HorizonMismatch, 0}}));
  }
  {
    SCOPED_TRACE("two receives whose destinations overlap");
    // The first receive covers 0x50000 up to 0x540D0, so a second one at 0x54000 writes into its
    // last 0xD0 bytes.
    const LateRoles fixture = late_roles(0x50000, 0x54000);
    EXPECT_EQ(kinds(verify_exchange(quarn(), fixture.programs)), (Kinds{{FindingKind::OverlappingDestinations, 1}}));
  }
  {
    SCOPED_TRACE("a program without its return word");
    Relay fixture = relay();
    // The return is the last word of a finished program, directly after the padding delay.
    fixture.programs[0].words.pop_back();
    EXPECT_EQ(kinds(verify_exchange(quarn(), fixture.programs)), (Kinds{{FindingKind::MissingReturn, 0}}));
  }
}

TEST(VerifyFaults, AgainstTheDescription) {
  // The faults go into the description while the programs stay as the builder made them, so
  // whatever is found comes from comparing the two.
  const std::vector<std::pair<const char*, std::function<void(std::vector<Transfer>&)>>> faults = {
      {"a transfer left out on both sides",
       [](std::vector<Transfer>& t) { t.push_back(Transfer{"extra", 0, {1286}, 8, 0x53000, 0x52000, {}}); }},
      {"a wrong destination", [](std::vector<Transfer>& t) { t[1].destination = 0x51100; }},
      {"an after broken", [](std::vector<Transfer>& t) {
         // The dependency is turned round: tile 0's send would now have to wait for the relay that
         // it in fact precedes. Clearing the old entry first keeps the two transfers from waiting
         // on each other.
         t[1].after.clear();
         t[0].after = {1};
       }}};
  // Matched to the faults by position, so both lists must be kept in the same order. An absent
  // transfer gives one finding, at its receiver, although neither side has a row for it.
  const Kinds expected[] = {{{FindingKind::MissingTransfer, 1286}},
                            {{FindingKind::TransferMismatch, 1286}},
                            {{FindingKind::OrderViolation, 0}}};
  const Relay fixture = relay();
  for (std::size_t i = 0; i < faults.size(); ++i) {
    SCOPED_TRACE(faults[i].first);
    std::vector<Transfer> transfers = fixture.transfers;
    faults[i].second(transfers);
    const ExchangeReport report = verify_exchange(quarn(), fixture.programs, ProgramForm::Whole, transfers).value();
    EXPECT_EQ(kinds(report), expected[i]) << listing(report);
    // The same report from the description held flat.
    const auto flat = verify_exchange(quarn(), fixture.programs, ProgramForm::Whole, table_of(transfers));
    ASSERT_TRUE(flat.has_value());
    // Comparing the JSON text checks the reports' written content at once, not just the kinds of
    // their findings.
    EXPECT_EQ(write_report_json(*flat), write_report_json(report));
    // A finding about an event names its word; a missing transfer has none.
    for (const Finding& finding : report.findings) {
      if (finding.kind == FindingKind::MissingTransfer) {
        EXPECT_FALSE(finding.word_index.has_value());
      }
      if (finding.kind != FindingKind::OrderViolation) continue;
      // Tile 0 has a single send, so a search by tile finds the event that the finding must point
      // to.
      const auto send = std::ranges::find(report.sends, finding.tile, &FoundSend::tile);
      ASSERT_NE(send, report.sends.end());
      EXPECT_EQ(finding.word_index, send->word_index);
      // Keeps the equality above from holding merely because both indexes are zero.
      EXPECT_GT(send->word_index, 0u);
    }
  }
}

// Tiles 0 and 736 move the very addresses that a transfer between tiles 5
// and 1286 asks for: the move belongs to no transfer of its own pair, and
// must not be taken for the other pair's.
TEST(VerifyFaults, AMoveIsMatchedOnlyWithinItsPairOfTiles) {
  // Both calls patch the same source 0x52000 and destination 0x50000, so addresses and length
  // cannot tell the two moves apart; only the tiles do.
  const auto rows = [](std::uint16_t sender, std::uint16_t receiver) {
    const std::uint16_t to[] = {receiver};
    MulticastPlan plan = quarn().multicast(sender, to, 8, 0).value();
    EXPECT_TRUE(patch_sender_address(plan.sender, 0x52000));
    EXPECT_TRUE(patch_receiver_address(plan.receivers[0], 0x50000));
    return Programs{program(sender, plan.sender), program(receiver, plan.receivers[0])};
  };
  Programs programs = rows(0, 736);
  for (TileProgram& p : rows(5, 1286)) programs.push_back(std::move(p));
  const std::vector<Transfer> transfers = {Transfer{"far", 5, {1286}, 8, 0x52000, 0x50000, {}},
                                           Transfer{"near", 0, {736}, 8, 0x53000, 0x51000, {}}};
  const ExchangeReport report = verify_exchange(quarn(), programs, ProgramForm::Rows, transfers).value();
  // The move from 0 to 736 disagrees with "near" in both addresses. It is reported once, as a
  // mismatch at its receiver, with no MissingTransfer besides.
  EXPECT_EQ(kinds(report), (Kinds{{FindingKind::TransferMismatch, 736}})) << listing(report);
  ASSERT_EQ(report.matches.size(), 2u);
  for (const Match& match : report.matches) {
    const bool far = report.sends[match.send].tile == 5;
    // "far" is transfer 0 of the list. The other move stays without a transfer, even though its
    // addresses are exactly those "far" asks for. Looking up the sender avoids relying on the
    // order of the matches.
    EXPECT_EQ(match.transfer, far ? std::optional<std::size_t>(0) : std::nullopt);
  }
}

// Tile 736 forwards its buffer before the multicast that fills it arrives:
// the relay's send comes first on its timeline, against `after`.
TEST(VerifyFaults, ForwardBeforeTheReceiveEnds) {
  const std::uint16_t to_relay[] = {736};
  const std::uint16_t to_end[] = {1286};
  MulticastPlan relay_plan = quarn().multicast(736, to_end, 64, 0).value();
  // Offset past the end of the relay's send, so that tile 736 has finished sending when its
  // receive takes over the timeline.
  MulticastPlan weights = quarn().multicast(0, to_relay, 64, horizon_of(relay_plan.sender) + 1).value();
  ASSERT_TRUE(patch_sender_address(relay_plan.sender, 0x50000));
  ASSERT_TRUE(patch_receiver_address(relay_plan.receivers[0], 0x51000));
  ASSERT_TRUE(patch_sender_address(weights.sender, 0x52000));
  ASSERT_TRUE(patch_receiver_address(weights.receivers[0], 0x50000));
  // The plans overlap in time, and either may have the later last receive, so the common end is
  // the larger of the two.
  const std::uint32_t horizon = std::max(plan_horizon(weights), plan_horizon(relay_plan));
  const auto finish = [&](std::vector<const ExchangeRow*> rows) {
    PlanProgramBuilder builder;
    for (const ExchangeRow* row : rows) EXPECT_TRUE(builder.append_scheduled_row(*row));
    return std::move(builder).finish(horizon).value();
  };
  const Programs programs{TileProgram{0, std::nullopt, finish({&weights.sender})},
                          TileProgram{736, std::nullopt, finish({&relay_plan.sender, &weights.receivers[0]})},
                          TileProgram{1286, std::nullopt, finish({&relay_plan.receivers[0]})}};
  // The programs are consistent in themselves: no words are lost and no roles collide. The wrong
  // order shows only against a description, as the next call demonstrates.
  ASSERT_TRUE(verify_exchange(quarn(), programs).clean());
  const ExchangeReport report = verify_exchange(quarn(), programs, ProgramForm::Whole, relay().transfers).value();
  // Two findings for the one send: it starts before the transfer named in its `after` has ended,
  // and it reads 0x50000 before that transfer has filled it.
  EXPECT_EQ(kinds(report), (Kinds{{FindingKind::OrderViolation, 736}, {FindingKind::StaleForward, 736}}))
      << listing(report);
  TransferTable flat = table_of(relay().transfers);
  const auto from_table = verify_exchange(quarn(), programs, ProgramForm::Whole, flat);
  ASSERT_TRUE(from_table.has_value());
  EXPECT_EQ(write_report_json(*from_table), write_report_json(report));
  // A table whose arrays do not fit together is refused before any program is read.
  flat.first_receiver.pop_back();
  // The refusal is an error in place of a report, so a caller cannot mistake it for an exchange
  // with findings.
  EXPECT_FALSE(verify_exchange(quarn(), programs, ProgramForm::Whole, flat).has_value());
}

TEST(VerifyReport, SameInputSameReportAndJson) {
  Programs programs = multicast_rows(0, {274, 1286}, 3);
  // The mux wait of tile 274 moves from cycle 0 to 1, which gives the report a finding whose cycle
  // and word index are known for the text checked below.
  programs[1].words[1] = delay_xpic(1, 0, 0);
  const ExchangeReport a = verify_exchange(quarn(), programs, ProgramForm::Rows);
  const ExchangeReport b = verify_exchange(quarn(), programs, ProgramForm::Rows);
  EXPECT_EQ(write_report_json(a), write_report_json(b));
  const std::string json = write_report_json(a);
  // rfind with position 0 can match at the very start alone, so this is a prefix check; it also
  // pins the order of the first two keys.
  EXPECT_EQ(json.rfind("{\"clean\":false,\"horizon\":", 0), 0u) << json;
  EXPECT_NE(json.find("\"kind\":\"unmatched-receive\",\"tile\":274,\"cycle\":1,\"word_index\":1,"), std::string::npos)
      << json;
}

}  // namespace
