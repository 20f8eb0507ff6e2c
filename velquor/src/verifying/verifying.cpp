/*
 * Runs the exchange verifier from start to end and holds the helpers its stages share. The public
 * entry points check a description first, if one is given, then hand over to one pipeline whose
 * stages read and fill a single Verification: its report, its tile maps and its per-program event
 * ranges. Findings are data in the returned report; the error path is kept for a faulty
 * description. The busiest-tile query works later, on the finished report alone.
 */
#include "context.hpp"

#include <algorithm>
#include <tuple>
#include <utility>

namespace velquor {

// The switch has no default, so a value outside the listed kinds falls through to "unknown". The
// views point at string literals and stay valid for the whole run.
std::string_view finding_name(FindingKind kind) noexcept {
  switch (kind) {
    case FindingKind::DuplicateProgram: return "duplicate-program";
    case FindingKind::UnknownTile: return "unknown-tile";
    case FindingKind::PhysicalMismatch: return "physical-mismatch";
    case FindingKind::MissingEntry: return "missing-entry";
    case FindingKind::UnfinalizedRow: return "unfinalized-row";
    case FindingKind::RepeatedEntry: return "repeated-entry";
    case FindingKind::MissingReturn: return "missing-return";
    case FindingKind::RowShape: return "row-shape";
    case FindingKind::HorizonOverflow: return "horizon-overflow";
    case FindingKind::UnexpectedWord: return "unexpected-word";
    case FindingKind::StraySendOff: return "stray-send-off";
    case FindingKind::UnknownSender: return "unknown-sender";
    case FindingKind::SelfReceive: return "self-receive";
    case FindingKind::ReceiveShape: return "receive-shape";
    case FindingKind::PicCount: return "pic-count";
    case FindingKind::UnmatchedReceive: return "unmatched-receive";
    case FindingKind::UnmatchedSend: return "unmatched-send";
    case FindingKind::CountMismatch: return "count-mismatch";
    case FindingKind::WrongDirection: return "wrong-direction";
    case FindingKind::DestinationOutsideWindow: return "destination-outside-window";
    case FindingKind::OverlappingDestinations: return "overlapping-destinations";
    case FindingKind::SourceOutOfRange: return "source-out-of-range";
    case FindingKind::HorizonMismatch: return "horizon-mismatch";
    case FindingKind::MissingTransfer: return "missing-transfer";
    case FindingKind::UnexpectedTransfer: return "unexpected-transfer";
    case FindingKind::TransferMismatch: return "transfer-mismatch";
    case FindingKind::OrderViolation: return "order-violation";
    case FindingKind::StaleForward: return "stale-forward";
  }
  return "unknown";
}

namespace {

// The stage order matters: list_roles walks the sends, receives and event ranges that must be in
// place by then, and sorting comes last because earlier stages append findings in their own order.
// A null `transfers` skips the comparison with a description.
ExchangeReport verify(const Topology& topology, std::span<const TileProgram> programs, ProgramForm form,
                      const documents::TransferList* transfers) {
  detail::Verification verification(topology, form);
  detail::read_programs(verification, programs);
  detail::match_events(verification);
  detail::check_memory(verification);
  detail::check_horizons(verification);
  detail::list_roles(verification);
  if (transfers != nullptr) detail::compare_with_description(verification, *transfers);
  detail::sort_findings(verification);
  // The report is a member of a local, which a plain return would copy; the explicit move avoids
  // that.
  return std::move(verification.report);
}

}  // namespace

ExchangeReport verify_exchange(const Topology& topology, std::span<const TileProgram> programs, ProgramForm form) {
  return verify(topology, programs, form, nullptr);
}

std::expected<ExchangeReport, DescriptionFault> verify_exchange(const Topology& topology,
                                                                std::span<const TileProgram> programs,
                                                                ProgramForm form, std::span<const Transfer> transfers) {
  // A faulty description returns here, before any program is read, so a report with findings
  // always means the description itself passed.
  if (auto sound = check_description(topology, transfers); !sound) return std::unexpected(std::move(sound.error()));
  const documents::TransferList list(transfers);
  return verify(topology, programs, form, &list);
}

std::expected<ExchangeReport, DescriptionFault> verify_exchange(const Topology& topology,
                                                                std::span<const TileProgram> programs,
                                                                ProgramForm form, const TransferTable& transfers) {
  if (auto sound = check_description(topology, transfers); !sound) return std::unexpected(std::move(sound.error()));
  const documents::TransferList list(transfers);
  return verify(topology, programs, form, &list);
}

// Gives the tile with the most cycles in roles, the lower tile number on a tie, and nothing when
// the report has no roles. A tile whose roles are all empty still counts, with 0 cycles.
std::optional<BusyTile> busiest_tile(const ExchangeReport& report) {
  // Roles come sorted by tile: each tile's are one run.
  std::optional<BusyTile> busiest;
  for (std::size_t r = 0; r < report.roles.size();) {
    const std::uint16_t tile = report.roles[r].tile;
    std::uint64_t cycles = 0;
    // The inner loop advances the outer index, so each role is visited once. If the roles were
    // reordered, a tile's total would be split over several runs.
    for (; r < report.roles.size() && report.roles[r].tile == tile; ++r) {
      const Role& role = report.roles[r];
      // A role from 10 to 14 adds 4. One that ends at or before its begin adds 0, since a negative
      // difference would wrap to a huge count in the unsigned sum.
      cycles += role.end > role.begin ? role.end - role.begin : 0;
    }
    if (!busiest || cycles > busiest->cycles || (cycles == busiest->cycles && tile < busiest->tile)) {
      busiest = BusyTile{tile, cycles};
    }
  }
  return busiest;
}

namespace detail {

// Entries left at -1 mark physical numbers that no logical tile has.
Verification::Verification(const Topology& board, ProgramForm program_form)
    : topology(board),
      form(program_form),
      logical_of_physical(MUX_TILE_NAMES, -1),
      program_of_tile(board.tile_count(), NO_PROGRAM) {
  // Walk backwards so that a physical tile named twice maps to its first logical tile.
  for (std::size_t logical = topology.tile_count(); logical-- > 0;) {
    const std::uint16_t physical = topology.logical_to_physical[logical];
    // Both bounds guard the entry: the physical number must index the table, and the logical one
    // must fit the 16 bits of a tile number. If logical tiles 3 and 9 share a physical tile, 9 is
    // written first and 3 then replaces it.
    if (physical < MUX_TILE_NAMES && logical <= 0xFFFF) {
      logical_of_physical[physical] = static_cast<std::int32_t>(logical);
    }
  }
}

void Verification::add(FindingKind kind, std::uint16_t tile, std::uint64_t cycle, std::optional<std::size_t> word_index,
                       std::string message) {
  // The cycle saturates instead of wrapping: 2^32 + 5 is stored as 0xFFFFFFFF, not as 5, so a very
  // late finding still sorts after the earlier ones of its tile.
  report.findings.push_back(Finding{kind, tile, static_cast<std::uint32_t>(std::min<std::uint64_t>(cycle, 0xFFFFFFFF)),
                                    word_index, std::move(message)});
}

// Relies on each program's sends lying side by side in the report. The span views that vector, so
// appending sends may invalidate it.
std::span<const FoundSend> Verification::sends_of(std::uint16_t tile) const {
  // A tile off the board, or one without a program, yields an empty span; the range test must come
  // first, as it guards the lookup.
  if (tile >= program_of_tile.size() || program_of_tile[tile] < 0) return {};
  const ProgramEvents& range = events[static_cast<std::size_t>(program_of_tile[tile])];
  return std::span<const FoundSend>(report.sends).subspan(range.first_send, range.end_send - range.first_send);
}

void sort_findings(Verification& verification) {
  // The sort is not stable, so all five fields take part: only findings alike in each of them tie,
  // and the order doesn't depend on which stage added them first. A finding without a word index
  // comes before those with one.
  std::ranges::sort(verification.report.findings, [](const Finding& a, const Finding& b) {
    return std::tie(a.tile, a.cycle, a.kind, a.word_index, a.message) <
           std::tie(b.tile, b.cycle, b.kind, b.word_index, b.message);
  });
}

}  // namespace detail
}  // namespace velquor
