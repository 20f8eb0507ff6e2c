// Fuzz target: the exchange verifier. Programs come from the planners (a
// multicast or a point-to-point plan, as rows or as whole programs laid by
// the builder, with their description), then a few words are replaced; or
// they are drawn word by word. The verifier must not crash, must give the
// same report for the same input, must keep its report consistent (matches
// that satisfy the timing rule, sorted findings, roles for every event), and
// must find nothing wrong in the planners' own exchanges.

#include "check.hpp"

#include <velquor/planning.hpp>
#include <velquor/scheduling.hpp>
#include <velquor/verifying.hpp>

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <tuple>
#include <vector>

namespace {

using namespace velquor;

// Built on first use and then shared by every input, so planning, verifying and the consistency
// checks all work from one topology.
const Topology& quarn() {
  static const Topology topology = Topology::quarn();
  return topology;
}

// What one input hands to the verifier: the programs, and the description they are meant to carry
// out. Drawn exchanges leave the transfers empty.
struct Exchange {
  std::vector<TileProgram> programs;
  std::vector<Transfer> transfers;
};

// Both addresses go into the patched rows and into the Transfer, so the description agrees with
// the programs it describes.
constexpr std::uint32_t SOURCE = 0x1000;
constexpr std::uint32_t DESTINATION = 0x50000;

// Draws may repeat, so a sender can also be a receiver and a receiver can be listed twice; where
// the planner refuses such a set, the input ends early.
std::uint16_t any_tile(FuzzedDataProvider& in) { return in.ConsumeIntegralInRange<std::uint16_t>(0, 1471); }

// A word likely to matter to the verifier.
std::uint32_t palette_word(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange<unsigned>(0, 9)) {
    case 0: return ROW_ENTRY_INSTRUCTION;
    case 1: return ROW_RETURN_INSTRUCTION;
    case 2: return 0;
    case 3: return delay(in.ConsumeIntegralInRange<std::uint32_t>(0, 200));
    case 4:
      return delay_pic(in.ConsumeIntegralInRange<std::uint32_t>(0, 127), 0,
                       0x14000 + in.ConsumeIntegralInRange<std::uint32_t>(0, 0x1FFF));
    case 5: return delay_xpic(in.ConsumeIntegralInRange<std::uint32_t>(0, 4095), 0, 0x640);
    case 6:
      return delay_xpic(in.ConsumeIntegralInRange<std::uint32_t>(0, 4095), 0,
                        in.ConsumeIntegralInRange<std::uint32_t>(0, 1500));
    case 7:
      // The dereference relies on encode_send accepting every operand within these ranges;
      // widening one needs a check of the result first.
      return *encode_send(in.ConsumeIntegralInRange<std::uint32_t>(0, 63),
                          in.ConsumeIntegralInRange<std::uint32_t>(0, 7),
                          in.ConsumeIntegralInRange<std::uint32_t>(0, 0x3FFFF));
    case 8:
      return send_off(in.ConsumeIntegralInRange<std::uint32_t>(0, 4095), in.ConsumeIntegralInRange<std::uint32_t>(0, 7),
                      0);
    default: return in.ConsumeIntegral<std::uint32_t>();
  }
}

// A row whose cycles cannot be computed counts as 0 and so never raises the shared horizon.
std::uint32_t horizon_of(std::span<const std::uint32_t> words) { return plan_event_cycles(words).value_or(0); }

// Rows, or whole programs all finished on the latest row's horizon.
std::vector<TileProgram> lay(const std::vector<std::pair<std::uint16_t, ExchangeRow>>& rows, ProgramForm form) {
  // The maximum has to be known before any program is finished, hence two passes: with rows of 40
  // and 65 cycles, both programs are finished at 65.
  std::uint32_t horizon = 0;
  for (const auto& [tile, row] : rows) horizon = std::max(horizon, horizon_of(row));
  std::vector<TileProgram> programs;
  for (const auto& [tile, row] : rows) {
    if (form == ProgramForm::Rows) {
      programs.push_back(TileProgram{tile, std::nullopt, {row.begin(), row.end()}});
      continue;
    }
    PlanProgramBuilder builder;
    FUZZ_CHECK(builder.append_scheduled_row(row).has_value());
    // finish is called on an rvalue and uses the builder up, so each row gets a builder of its
    // own.
    auto words = std::move(builder).finish(horizon);
    FUZZ_CHECK_OK(words);
    programs.push_back(TileProgram{tile, std::nullopt, std::move(*words)});
  }
  return programs;
}

std::optional<Exchange> planned_multicast(FuzzedDataProvider& in, ProgramForm form) {
  const std::uint16_t sender = any_tile(in);
  std::vector<std::uint16_t> receivers(in.ConsumeIntegralInRange<std::size_t>(1, 8));
  for (auto& receiver : receivers) receiver = any_tile(in);
  const auto words = in.ConsumeIntegralInRange<std::uint32_t>(1, MAX_TRANSFER_WORDS);
  const auto offset = in.ConsumeIntegralInRange<std::uint32_t>(0, 200);
  auto plan = quarn().multicast(sender, receivers, words, offset);
  // A refusal by the planner is no failure of the verifier; the empty result makes the entry point
  // drop the input.
  if (!plan) return std::nullopt;
  // Addresses are patched before lay runs, because lay copies the row's words into the programs
  // and later patches would not reach them.
  FUZZ_CHECK_OK(patch_sender_address(plan->sender, SOURCE));
  std::vector<std::pair<std::uint16_t, ExchangeRow>> rows{{sender, plan->sender}};
  // The plan's receiver rows are read in the order of the receivers passed in: row i belongs to
  // receivers[i].
  for (std::size_t i = 0; i < receivers.size(); ++i) {
    FUZZ_CHECK_OK(patch_receiver_address(plan->receivers[i], DESTINATION));
    rows.emplace_back(receivers[i], plan->receivers[i]);
  }
  return Exchange{lay(rows, form), {Transfer{"multicast", sender, receivers, words, SOURCE, DESTINATION, {}}}};
}

std::optional<Exchange> planned_point_to_point(FuzzedDataProvider& in, ProgramForm form) {
  const std::uint16_t sender = any_tile(in);
  const std::uint16_t receiver = any_tile(in);
  const auto words = in.ConsumeIntegralInRange<std::uint32_t>(1, MAX_TRANSFER_WORDS);
  auto plan = quarn().point_to_point(sender, receiver, words);
  if (!plan) return std::nullopt;
  // The receiver's row is completed with the sender's physical tile, which is looked up only once
  // the planner has accepted the pair.
  auto row = finalize_point_receiver(plan->receiver, *quarn().physical(sender));
  FUZZ_CHECK_OK(row);
  FUZZ_CHECK_OK(patch_sender_address(plan->sender, SOURCE));
  FUZZ_CHECK_OK(patch_receiver_address(*row, DESTINATION));
  return Exchange{lay({{sender, plan->sender}, {receiver, *row}}, form),
                  {Transfer{"p2p", sender, {receiver}, words, SOURCE, DESTINATION, {}}}};
}

Exchange drawn(FuzzedDataProvider& in) {
  Exchange exchange;
  // No programs at all, and programs without words, are both possible here.
  exchange.programs.resize(in.ConsumeIntegralInRange<std::size_t>(0, 6));
  for (TileProgram& program : exchange.programs) {
    // 1472 is one past the largest tile that any_tile draws, so the list covers both sides of that
    // edge.
    constexpr std::uint16_t tiles[] = {0, 1, 2, 274, 736, 1286, 1471, 1472};
    program.logical_tile = in.ConsumeBool() ? in.ConsumeIntegral<std::uint16_t>() : in.PickValueInArray(tiles);
    if (in.ConsumeBool()) program.physical_tile = in.ConsumeIntegral<std::uint16_t>();
    program.words.resize(in.ConsumeIntegralInRange<std::size_t>(0, 24));
    for (auto& word : program.words) word = palette_word(in);
  }
  return exchange;
}

// Replaces up to three words; true when one changed.
bool mutate(FuzzedDataProvider& in, std::vector<TileProgram>& programs) {
  bool changed = false;
  const auto count = in.ConsumeIntegralInRange<unsigned>(0, 3);
  // Without the emptiness test, size() - 1 would wrap around for an empty list. The words have no
  // such test: every program passed in must hold at least one word, which drawn programs need not.
  for (unsigned k = 0; k < count && !programs.empty(); ++k) {
    auto& words = programs[in.ConsumeIntegralInRange<std::size_t>(0, programs.size() - 1)].words;
    auto& word = words[in.ConsumeIntegralInRange<std::size_t>(0, words.size() - 1)];
    const std::uint32_t before = word;
    word = palette_word(in);
    // One changed word is enough, even if a later round restores it: A to B and back to A still
    // returns true. That errs on the cautious side, since the caller then merely skips its demand
    // for a clean report.
    changed = changed || word != before;
  }
  return changed;
}

void check_consistent(const ExchangeReport& report) {
  const auto& findings = report.findings;
  // Findings are ordered by tile, then cycle, then kind; equal keys may stand next to each other.
  FUZZ_CHECK(std::ranges::is_sorted(findings, [](const Finding& a, const Finding& b) {
    return std::tuple(a.tile, a.cycle, a.kind) < std::tuple(b.tile, b.cycle, b.kind);
  }));
  // Each send and each receive has one role: 2 sends and 3 receives make 5.
  FUZZ_CHECK(report.roles.size() == report.sends.size() + report.receives.size());
  for (const Role& role : report.roles) FUZZ_CHECK(role.begin <= role.end);
  std::vector<bool> send_matched(report.sends.size());
  std::vector<bool> receive_matched(report.receives.size());
  for (const Match& match : report.matches) {
    // The indices are checked before they are used to read the two lists below.
    FUZZ_CHECK(match.send < report.sends.size() && match.receive < report.receives.size());
    const FoundSend& send = report.sends[match.send];
    const FoundReceive& receive = report.receives[match.receive];
    FUZZ_CHECK(receive.well_formed && send.tile == receive.sender && send.words == receive.words);
    const auto receiver = *quarn().physical(receive.tile);
    // A send starting at cycle 100 with 30 cycles to the mux must meet a receive at exactly 130.
    // The sum is taken in 64 bits so that late cycles cannot wrap into a false match.
    FUZZ_CHECK(std::int64_t{send.start_cycle} + time_to_mux(receive.sender_physical, receiver) ==
               std::int64_t{receive.receive_cycle});
    // Direction 3 is accepted for any pair of tiles; any other must be the one computed for this
    // pair.
    FUZZ_CHECK(send.direction == 3 || send.direction == direction(receive.sender_physical, receiver));
    // A receive may be matched once only, while a send may recur, as one multicast send serves
    // several receivers.
    FUZZ_CHECK(!receive_matched[match.receive]);
    receive_matched[match.receive] = true;
    send_matched[match.send] = true;
  }
  // Unmatched events are allowed only in a report that has findings.
  if (report.clean()) {
    FUZZ_CHECK(std::ranges::all_of(send_matched, [](bool b) { return b; }));
    FUZZ_CHECK(std::ranges::all_of(receive_matched, [](bool b) { return b; }));
  }
  // The report's horizon is the latest of its programs' horizons, or 0 without programs.
  std::uint32_t horizon = 0;
  for (const VerifiedProgram& program : report.programs) horizon = std::max(horizon, program.horizon);
  FUZZ_CHECK(report.horizon == horizon);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The order of the draws fixes what each input means, so moving or adding one changes how a
  // saved corpus is read.
  FuzzedDataProvider in(data, size);
  const ProgramForm form = in.ConsumeBool() ? ProgramForm::Rows : ProgramForm::Whole;
  const auto mode = in.ConsumeIntegralInRange<unsigned>(0, 2);
  std::optional<Exchange> exchange;
  if (mode == 0) exchange = planned_multicast(in, form);
  if (mode == 1) exchange = planned_point_to_point(in, form);
  if (mode == 2) exchange = drawn(in);
  if (!exchange) return 0;
  const bool planned = mode != 2;
  // The short circuit keeps drawn programs, which may have no words, away from mutate.
  const bool changed = planned && mutate(in, exchange->programs);
  const bool describe = in.ConsumeBool();
  FUZZ_TRACE("mode %u form %s programs %zu changed %d describe %d", mode, form == ProgramForm::Rows ? "rows" : "whole",
             exchange->programs.size(), changed, describe);

  // A description the composer would refuse is refused before any program
  // is read, with the same fault.
  if (describe) {
    const auto sound = check_description(quarn(), exchange->transfers);
    const auto checked = verify_exchange(quarn(), exchange->programs, form, exchange->transfers);
    // Success depends on the description alone: damaged programs must yield a report with
    // findings, not an error.
    FUZZ_CHECK(sound.has_value() == checked.has_value());
    if (!sound) {
      FUZZ_CHECK(checked.error().message == sound.error().message);
      return 0;
    }
  }
  const auto verify = [&] {
    // The dereference holds because a refused description has already returned above.
    return describe ? *verify_exchange(quarn(), exchange->programs, form, exchange->transfers)
                    : verify_exchange(quarn(), exchange->programs, form);
  };
  const ExchangeReport report = verify();
  check_consistent(report);
  // The second run takes the same input, and comparing the JSON covers every field it writes.
  FUZZ_CHECK(write_report_json(report) == write_report_json(verify()));
  // Only untouched plans must verify without findings; a replaced word may or may not break the
  // exchange.
  if (planned && !changed) {
    if (!report.clean()) FUZZ_TRACE("%s", report.findings.front().message.c_str());
    FUZZ_CHECK(report.clean());
  }
  return 0;
}
