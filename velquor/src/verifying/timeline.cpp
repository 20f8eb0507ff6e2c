// The exchange's timeline: every whole program ends on one cycle, and each
// send and receive occupies an interval of its tile's cycles.

#include "context.hpp"

#include <algorithm>
#include <tuple>

namespace velquor::detail {

void check_horizons(Verification& v) {
  auto& programs = v.report.programs;
  for (const VerifiedProgram& program : programs) v.report.horizon = std::max(v.report.horizon, program.horizon);
  if (v.form != ProgramForm::Whole || programs.size() < 2) return;
  // The horizon most programs share (the later one on a tie) is the exchange's end.
  std::vector<std::uint32_t> horizons;
  horizons.reserve(programs.size());
  for (const VerifiedProgram& program : programs) horizons.push_back(program.horizon);
  std::ranges::sort(horizons);
  std::uint32_t common = horizons.front();
  std::size_t best = 0;
  for (std::size_t first = 0; first < horizons.size();) {
    std::size_t end = first;
    while (end < horizons.size() && horizons[end] == horizons[first]) ++end;
    if (end - first >= best) {
      best = end - first;
      common = horizons[first];
    }
    first = end;
  }
  if (best == programs.size()) return;
  for (std::size_t p = 0; p < programs.size(); ++p) {
    if (programs[p].horizon == common) continue;
    v.add(FindingKind::HorizonMismatch, programs[p].tile, programs[p].horizon, std::nullopt,
          text({"tile ", number(programs[p].tile), "'s program ends on cycle ", number(programs[p].horizon), ", but ",
                number(best), best == 1 ? " other program ends" : " other programs end", " on cycle ", number(common),
                "; every program of an exchange ends on one cycle"}));
  }
}

// Within a program sends and receives each come in the order of their
// cycles, so the roles of one tile are a merge of the two; tiles are taken in
// order through `program_of_tile`.
void list_roles(Verification& v) {
  auto& report = v.report;
  report.roles.reserve(report.sends.size() + report.receives.size());
  const auto send_role = [&](std::size_t s) {
    const FoundSend& send = report.sends[s];
    return Role{send.tile, RoleKind::Send, send.start_cycle, send.start_cycle + send.words, s};
  };
  const auto receive_role = [&](std::size_t r) {
    const FoundReceive& receive = report.receives[r];
    return Role{receive.tile, RoleKind::Receive, receive.receive_cycle + 1, receive.end_cycle, r};
  };
  for (const std::int32_t program : v.program_of_tile) {
    if (program < 0) continue;
    const ProgramEvents& range = v.events[static_cast<std::size_t>(program)];
    std::size_t s = range.first_send;
    std::size_t r = range.first_receive;
    while (s < range.end_send || r < range.end_receive) {
      const bool send_first = r == range.end_receive ||
                              (s < range.end_send && report.sends[s].start_cycle <= report.receives[r].receive_cycle);
      report.roles.push_back(send_first ? send_role(s++) : receive_role(r++));
    }
  }
}

}  // namespace velquor::detail
