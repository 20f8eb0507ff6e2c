/*
 * Writes a timeline layout as JSON in the Chrome trace event format. One string is passed through
 * the helpers in turn, and each appends its events to the end. The process name event goes first
 * and has no leading comma; every later event begins with a comma and a newline, so the metadata
 * must stay first. Bars, lines and marks name their lanes by index, and each helper turns that
 * index into the lane's logical tile, which serves as the track id throughout.
 */
#include "summary.hpp"
#include "text.hpp"

#include <velquor/timeline.hpp>

namespace velquor {

namespace {

// Every event sits in process 1; a lane's track is its logical tile.
void append_metadata(std::string& out, const TimelineLayout& layout) {
  // A layout without a title still gets a process name, "exchange".
  const std::string title = layout.title.empty() ? std::string("exchange") : layout.title;
  out += R"({"ph":"M","name":"process_name","pid":1,"tid":0,"args":{"name":)" + detail::json_string(title) + "}}";
  for (std::size_t index = 0; index < layout.lanes.size(); ++index) {
    const TimelineLane& lane = layout.lanes[index];
    const std::string tid = std::to_string(lane.logical_tile);
    out +=
        ",\n"
        R"({"ph":"M","name":"thread_name","pid":1,"tid":)" +
        tid + R"(,"args":{"name":)" + detail::json_string(detail::lane_label(lane)) + "}}";
    // Track ids are tile numbers, so the lane order is passed on separately: tile 7 in lane 0 gets
    // tid 7 and sort_index 0, and is listed first.
    out +=
        ",\n"
        R"({"ph":"M","name":"thread_sort_index","pid":1,"tid":)" +
        tid + R"(,"args":{"sort_index":)" + std::to_string(index) + "}}";
  }
}

// Appends one complete event ("X") per bar, with its start and length in cycles. The direction
// decides the category and the names of two arguments: start_cycle and source for a send,
// receive_cycle and destination for a receive.
void append_roles(std::string& out, const TimelineLayout& layout) {
  // Many bars can share a group, so each name is escaped once here. The strings already carry
  // their quotes and are spliced in as they stand.
  std::vector<std::string> names(layout.groups.size());
  for (std::size_t group = 0; group < names.size(); ++group) {
    names[group] = detail::json_string(timeline_group_name(layout, group));
  }
  // Each chain bar's place in the chain, from 1; 0 off the chain.
  std::vector<std::uint32_t> chain_place(layout.chain_bars.empty() ? 0 : layout.bars.size(), 0);
  // With chain bars {4, 2}, bar 4 gets place 1 and bar 2 gets place 2, written below as chain_link
  // 0 and 1. Without a chain the vector stays empty, so it must be tested before it is indexed.
  for (std::size_t k = 0; k < layout.chain_bars.size(); ++k) chain_place[layout.chain_bars[k]] = static_cast<std::uint32_t>(k + 1);
  for (std::size_t index = 0; index < layout.bars.size(); ++index) {
    const TimelineBar& bar = layout.bars[index];
    const bool send = bar.kind == RoleKind::Send;
    const TimelineGroup& group = layout.groups[bar.group];
    out += ",\n{\"name\":" + names[bar.group] + ",\"cat\":\"" + (send ? "send" : "receive") +
           "\",\"ph\":\"X\",\"ts\":" + std::to_string(bar.begin) + ",\"dur\":" + std::to_string(bar.end - bar.begin) +
           ",\"pid\":1,\"tid\":" + std::to_string(layout.lanes[bar.lane].logical_tile) + ",\"args\":{" +
           (send ? "\"start_cycle\":" : "\"receive_cycle\":") + std::to_string(bar.cycle) +
           ",\"words\":" + std::to_string(bar.words) + (send ? ",\"source\":" : ",\"destination\":") +
           std::to_string(bar.address);
    if (group.piece) out += ",\"piece\":" + std::to_string(*group.piece);
    if (!chain_place.empty() && chain_place[index] > 0) out += ",\"chain_link\":" + std::to_string(chain_place[index] - 1);
    out += "}}";
  }
}

// A flow from each send to each of its receives, bound to their slices.
void append_flows(std::string& out, const TimelineLayout& layout) {
  for (std::size_t index = 0; index < layout.lines.size(); ++index) {
    const TimelineBar& send = layout.bars[layout.lines[index].send_bar];
    const TimelineBar& receive = layout.bars[layout.lines[index].receive_bar];
    // The start and finish events of one flow are tied together by this id, so both must carry the
    // same one.
    const std::string id = std::to_string(index);
    out +=
        ",\n"
        R"({"ph":"s","name":"words","cat":"flow","id":)" +
        id + R"(,"pid":1,"tid":)" + std::to_string(layout.lanes[send.lane].logical_tile) +
        ",\"ts\":" + std::to_string(send.begin) + "}";
    // "bp":"e" binds the finish to the slice that encloses its timestamp; without it a viewer
    // would bind it to the next slice to begin.
    out +=
        ",\n"
        R"({"ph":"f","bp":"e","name":"words","cat":"flow","id":)" +
        id + R"(,"pid":1,"tid":)" + std::to_string(layout.lanes[receive.lane].logical_tile) +
        ",\"ts\":" + std::to_string(receive.begin) + "}";
  }
}

// A flow along the critical chain, from each link to the next; ids follow
// the words' flows.
void append_chain(std::string& out, const TimelineLayout& layout) {
  // Starting from the second link means that a chain of no bars or of one bar adds nothing.
  for (std::size_t k = 1; k < layout.chain_bars.size(); ++k) {
    const TimelineBar& before = layout.bars[layout.chain_bars[k - 1]];
    const TimelineBar& bar = layout.bars[layout.chain_bars[k]];
    // Numbering goes on where the lines stop: with 10 lines, the first chain flow has id 10 and
    // the next 11.
    const std::string id = std::to_string(layout.lines.size() + k - 1);
    out +=
        ",\n"
        R"({"ph":"s","name":"critical chain","cat":"chain","id":)" +
        id + R"(,"pid":1,"tid":)" + std::to_string(layout.lanes[before.lane].logical_tile) +
        ",\"ts\":" + std::to_string(before.begin) + "}";
    out +=
        ",\n"
        R"({"ph":"f","bp":"e","name":"critical chain","cat":"chain","id":)" +
        id + R"(,"pid":1,"tid":)" + std::to_string(layout.lanes[bar.lane].logical_tile) +
        ",\"ts\":" + std::to_string(bar.begin) + "}";
  }
}

// Appends an instant event per mark, with thread scope ("s":"t") so that it shows on its own
// tile's track. A mark without a word index writes null, which keeps the key present in each
// finding.
void append_findings(std::string& out, const TimelineLayout& layout) {
  for (const TimelineMark& mark : layout.marks) {
    out +=
        ",\n"
        R"({"ph":"i","s":"t","name":"finding","cat":"finding","pid":1,"tid":)" +
        std::to_string(layout.lanes[mark.lane].logical_tile) + ",\"ts\":" + std::to_string(mark.cycle) +
        R"(,"args":{"word_index":)" + (mark.word_index ? std::to_string(*mark.word_index) : "null") +
        ",\"message\":" + detail::json_string(mark.message) + "}}";
  }
}

}  // namespace

std::string write_timeline_trace(const TimelineLayout& layout) {
  std::string out = "{\"traceEvents\":[\n";
  // A rough guess at the size, to save reallocations; the string still grows past it when names or
  // messages are long.
  out.reserve(layout.bars.size() * 180 + layout.lines.size() * 160);
  append_metadata(out, layout);
  append_roles(out, layout);
  append_flows(out, layout);
  append_chain(out, layout);
  append_findings(out, layout);
  out += "\n],\"displayTimeUnit\":\"ns\",\"otherData\":{\"time\":\"one microsecond of ts is one cycle\",\"horizon\":" +
         std::to_string(layout.horizon);
  // The bound, the optimal flag and the witness are left out when the layout lacks them, so a
  // reader must test for the key.
  if (layout.lower_bound) out += ",\"lower_bound\":" + std::to_string(*layout.lower_bound);
  if (layout.optimal) out += ",\"optimal\":true";
  out += ",\"summary\":" + detail::json_string(detail::timeline_summary(layout));
  if (!layout.witness.empty()) out += ",\"bound_witness\":" + detail::json_string(layout.witness);
  out += "}}\n";
  return out;
}

}  // namespace velquor
