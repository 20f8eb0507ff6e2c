/*
 * Turns an exchange report into a layout a writer can draw: a lane for each shown tile, a bar for
 * each role, groups that join a send to its receives, marks for findings, and the header figures.
 * Lanes are built first and stay sorted by logical tile, because later steps find a lane by binary
 * search. Bars are then put in order once, so that a lane's bars form one contiguous run; groups,
 * lines and chain entries refer to bars by index, so bars must not move afterwards. Naming needs
 * the groups and lines, and the summary runs last because it reads everything before it.
 */
#include "naming.hpp"

#include <velquor/timeline.hpp>

#include <algorithm>
#include <limits>
#include <utility>

namespace velquor {

namespace {

// Means "no bar" or "no group" in the index tables of group_bars, where 0 is a real index.
constexpr std::size_t NONE = std::numeric_limits<std::size_t>::max();

// Takes 64 bits so that a sum past the 32-bit range is cut to the upper bound instead of wrapping.
// The lower bound must not exceed the upper one, as std::clamp requires; make_bar keeps this.
std::uint32_t clip(std::uint64_t value, std::uint32_t low, std::uint32_t high) {
  return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(value, low, high));
}

// The bar of one role, before its lane and group are known.
TimelineBar make_bar(const ExchangeReport& report, std::size_t role_index) {
  const Role& role = report.roles[role_index];
  // An end before the begin is raised to the begin, which keeps lengths from going negative and
  // gives the clip calls below ordered bounds.
  TimelineBar bar{.kind = role.kind, .begin = role.begin, .end = std::max(role.begin, role.end), .role = role_index};
  std::uint64_t active = bar.begin;
  // The event index is checked against its own list. A role that points past the list falls to the
  // last branch and uses its begin as its cycle.
  if (role.kind == RoleKind::Send && role.event < report.sends.size()) {
    const FoundSend& send = report.sends[role.event];
    bar.cycle = send.start_cycle;
    bar.words = send.words;
    bar.address = send.source;
    active = send.start_cycle;
  } else if (role.kind == RoleKind::Receive && role.event < report.receives.size()) {
    const FoundReceive& receive = report.receives[role.event];
    bar.cycle = receive.receive_cycle;
    bar.words = receive.words;
    bar.address = receive.destination;
    // A receive's active part starts one cycle after its receive cycle. Widening before the
    // addition keeps the largest 32-bit cycle from wrapping to 0.
    active = std::uint64_t{receive.receive_cycle} + 1;
  } else {
    bar.cycle = bar.begin;
  }
  bar.active_begin = clip(active, bar.begin, bar.end);
  // The active part stays inside the bar. With begin 10, end 20 and a send that starts at 12, 5
  // words give 12 to 17, while 30 words are cut to 12 to 20.
  bar.active_end = clip(active + bar.words, bar.active_begin, bar.end);
  return bar;
}

// Lanes: every tile with a role or a finding, or every tile of the topology.
std::vector<TimelineLane> make_lanes(const Topology& topology, const ExchangeReport& report, bool all_tiles) {
  // One flag for each 16-bit tile number. Walking the flags upwards yields lanes that are sorted
  // and free of duplicates, which lane_of depends on.
  std::vector<bool> seen(std::size_t{1} << 16, false);
  for (const Role& role : report.roles) seen[role.tile] = true;
  for (const Finding& finding : report.findings) seen[finding.tile] = true;
  if (all_tiles) {
    // The smaller count keeps a topology with more tiles than flags from writing past the table.
    const std::size_t count = std::min(topology.tile_count(), seen.size());
    for (std::size_t tile = 0; tile < count; ++tile) seen[tile] = true;
  }
  std::vector<TimelineLane> lanes;
  for (std::size_t tile = 0; tile < seen.size(); ++tile) {
    if (!seen[tile]) continue;
    const auto logical = static_cast<std::uint16_t>(tile);
    const auto physical = topology.physical(logical);
    // A tile the topology cannot place still gets a lane, with an empty physical number.
    lanes.push_back({.logical_tile = logical, .physical_tile = physical ? std::optional(*physical) : std::nullopt});
  }
  for (const VerifiedProgram& program : report.programs) {
    const auto lane = std::ranges::lower_bound(lanes, program.tile, {}, &TimelineLane::logical_tile);
    // lower_bound gives the next higher lane when the tile has none, so the tile is compared
    // again; a program on a tile without a lane is skipped.
    if (lane != lanes.end() && lane->logical_tile == program.tile) lane->program_words = program.words;
  }
  return lanes;
}

// Gives the position of the first lane whose tile is not below the one asked for. With lanes for
// tiles 2, 5 and 9, tile 5 gives 1, but tile 6 gives 2 and tile 10 gives 3, which is past the end.
// Callers must know that the tile has a lane or check the result; make_lanes guarantees one for
// the tiles of roles and findings.
std::uint32_t lane_of(const std::vector<TimelineLane>& lanes, std::uint16_t tile) {
  const auto found = std::ranges::lower_bound(lanes, tile, {}, &TimelineLane::logical_tile);
  return static_cast<std::uint32_t>(found - lanes.begin());
}

// The roles' order in the layout: by lane, then begin, then kind, then role.
std::vector<std::size_t> bar_order(const TimelineLayout& layout, const ExchangeReport& report) {
  std::vector<std::pair<std::uint64_t, std::size_t>> keys(report.roles.size());
  for (std::size_t role = 0; role < keys.size(); ++role) {
    const Role& entry = report.roles[role];
    const std::uint64_t lane = lane_of(layout.lanes, entry.tile);
    // Packs the sort order into one number: kind in bit 0, begin in bits 1 to 32, lane from bit 33
    // up. Lane 1, begin 3 and a receive give 2^33 + 6 + 1. Equal keys fall back to the role index,
    // so the order is the same on each run.
    keys[role] = {(lane << 33) | (std::uint64_t{entry.begin} << 1) | (entry.kind == RoleKind::Receive ? 1u : 0u), role};
  }
  // The verifier lists roles by tile, then begin: usually nothing to sort.
  if (!std::ranges::is_sorted(keys)) std::ranges::sort(keys);
  std::vector<std::size_t> order(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) order[i] = keys[i].second;
  return order;
}

// Bars sorted by lane, then begin; each lane learns its range and busy cycles.
void place_bars(TimelineLayout& layout, const ExchangeReport& report) {
  layout.bars.reserve(report.roles.size());
  for (const std::size_t role : bar_order(layout, report)) {
    TimelineBar bar = make_bar(report, role);
    bar.lane = lane_of(layout.lanes, report.roles[role].tile);
    layout.bars.push_back(bar);
  }
  for (std::size_t index = 0; index < layout.bars.size(); ++index) {
    const TimelineBar& bar = layout.bars[index];
    TimelineLane& lane = layout.lanes[bar.lane];
    // Bars arrive grouped by lane, so the first one met opens the lane's run, and first_bar with
    // bar_count describes all of it. mark_chain searches that run.
    if (lane.bar_count == 0) lane.first_bar = static_cast<std::uint32_t>(index);
    ++lane.bar_count;
    // make_bar keeps the end at or after the begin, so the difference cannot wrap. Overlapping
    // bars each add their full length.
    lane.busy_cycles += bar.end - bar.begin;
  }
}

// Groups (one per send, then one per receive no send satisfies) and lines.
void group_bars(TimelineLayout& layout, const ExchangeReport& report) {
  std::vector<std::size_t> send_bar(report.sends.size(), NONE);
  std::vector<std::size_t> receive_bar(report.receives.size(), NONE);
  for (std::size_t index = 0; index < layout.bars.size(); ++index) {
    const Role& role = report.roles[layout.bars[index].role];
    auto& bars = role.kind == RoleKind::Send ? send_bar : receive_bar;
    // When several roles name the same event, the first in layout order stands for it.
    if (role.event < bars.size() && bars[role.event] == NONE) bars[role.event] = index;
  }
  std::vector<std::size_t> send_group(report.sends.size(), NONE);
  for (std::size_t send = 0; send < report.sends.size(); ++send) {
    if (send_bar[send] == NONE) continue;
    // Taken before the group is appended, so it is the index the new group will have.
    send_group[send] = layout.groups.size();
    const auto bar = static_cast<std::uint32_t>(send_bar[send]);
    TimelineGroup& group = layout.groups.emplace_back();
    group.send_bar = bar;
    group.first_bar = bar;
    layout.bars[bar].group = static_cast<std::uint32_t>(send_group[send]);
  }
  std::vector<bool> matched(report.receives.size(), false);
  for (const Match& match : report.matches) {
    if (match.send >= send_group.size() || match.receive >= receive_bar.size()) continue;
    // A receive joins at most one group, while a send may serve many receives. The matches (0,0),
    // (0,1), (1,1) put receives 0 and 1 in the group of send 0, and the third is skipped because
    // receive 1 is already taken.
    if (send_group[match.send] == NONE || receive_bar[match.receive] == NONE || matched[match.receive]) continue;
    matched[match.receive] = true;
    layout.bars[receive_bar[match.receive]].group = static_cast<std::uint32_t>(send_group[match.send]);
    layout.lines.push_back({.send_bar = static_cast<std::uint32_t>(send_bar[match.send]),
                            .receive_bar = static_cast<std::uint32_t>(receive_bar[match.receive])});
  }
  for (std::size_t receive = 0; receive < report.receives.size(); ++receive) {
    if (matched[receive] || receive_bar[receive] == NONE) continue;
    const auto bar = static_cast<std::uint32_t>(receive_bar[receive]);
    layout.bars[bar].group = static_cast<std::uint32_t>(layout.groups.size());
    // These groups have no send_bar, which is how naming and the transfer count tell them from
    // groups of sends.
    layout.groups.emplace_back().first_bar = bar;
  }
}

void mark_findings(TimelineLayout& layout, const ExchangeReport& report) {
  layout.marks.reserve(report.findings.size());
  for (const Finding& finding : report.findings) {
    layout.marks.push_back({.lane = lane_of(layout.lanes, finding.tile),
                            .cycle = finding.cycle,
                            .kind = finding.kind,
                            .word_index = finding.word_index,
                            .message = finding.message});
  }
}

// The bar of each link of the chain: on its tile's lane, of its kind, from
// its first cycle.
void mark_chain(TimelineLayout& layout, const ComposedExchange& composed) {
  for (const ChainLink& link : composed.critical_chain) {
    const std::uint32_t lane = lane_of(layout.lanes, link.tile);
    // A link's tile need not appear in the report, so the lane lane_of returns is compared with
    // the tile before use.
    if (lane >= layout.lanes.size() || layout.lanes[lane].logical_tile != link.tile) continue;
    const TimelineLane& entry = layout.lanes[lane];
    const auto first = layout.bars.begin() + entry.first_bar;
    const auto last = first + entry.bar_count;
    const RoleKind kind = link.role == LinkRole::Send ? RoleKind::Send : RoleKind::Receive;
    // Inside a lane bars are sorted by begin, so the binary search lands on the first bar with the
    // link's begin. The scan then stops at the wanted kind or at the first bar with another begin.
    // For a receive at 8 among a send at 4, a send at 8 and a receive at 8, it starts at the
    // second bar and stops at the third.
    const auto found = std::find_if(std::lower_bound(first, last, link.begin, [](const TimelineBar& bar, std::uint32_t begin) {
                                      return bar.begin < begin;
                                    }),
                                    last, [&](const TimelineBar& bar) { return bar.begin != link.begin || bar.kind == kind; });
    // The scan can also stop on a bar that only ended the search, so both conditions are tested
    // again. A link without a bar is left out, which can make chain_bars shorter than the chain.
    if (found != last && found->begin == link.begin && found->kind == kind) {
      layout.chain_bars.push_back(static_cast<std::uint32_t>(found - layout.bars.begin()));
    }
  }
}

void summarise(TimelineLayout& layout, const ExchangeReport& report, const TimelineContext& context) {
  layout.horizon = report.horizon;
  layout.extent = report.horizon;
  // Bars and findings may lie past the horizon; the extent grows to hold them so that a writer can
  // scale by it.
  for (const TimelineBar& bar : layout.bars) layout.extent = std::max({layout.extent, bar.end, bar.cycle});
  for (const TimelineMark& mark : layout.marks) layout.extent = std::max(layout.extent, mark.cycle);
  if (context.composed != nullptr) {
    layout.lower_bound = context.composed->lower_bound;
    layout.optimal = context.composed->optimal;
    layout.transfers = context.composed->transfers.size();
    layout.witness = witness_sentence(*context.composed);
    mark_chain(layout, *context.composed);
  } else if (!context.transfers.empty()) {
    layout.transfers = context.transfers.size();
  } else {
    // With neither a composed exchange nor a description, each group that has a send counts as one
    // transfer.
    layout.transfers = static_cast<std::size_t>(
        std::ranges::count_if(layout.groups, [](const TimelineGroup& group) { return group.send_bar.has_value(); }));
  }
  for (const TimelineLane& entry : layout.lanes) {
    // Lanes shown only for a finding or because all tiles were asked for have no bars and are not
    // counted.
    if (entry.bar_count > 0) ++layout.tiles;
  }
  if (const auto busiest = busiest_tile(report)) layout.busiest_lane = lane_of(layout.lanes, busiest->tile);
}

}  // namespace

TimelineLayout layout_timeline(const Topology& topology, const ExchangeReport& report, const TimelineContext& context) {
  TimelineLayout layout;
  layout.title = context.title;
  layout.lanes = make_lanes(topology, report, context.all_tiles);
  place_bars(layout, report);
  group_bars(layout, report);
  mark_findings(layout, report);
  detail::name_groups(layout, context);
  summarise(layout, report, context);
  return layout;
}

}  // namespace velquor
