/*
 * Writes a timeline layout as one HTML page that carries its own script, style and data.
 * write_timeline_html lays out the header, canvases and findings list, then embeds the data block
 * and the script that reads it. Lanes, bars and groups are packed as number sequences in base64,
 * while marks, names and colours stay plain JSON. The field order in the encode functions is a
 * contract with page.js, so both must change together.
 */
#include "assets.hpp"
#include "summary.hpp"
#include "text.hpp"

#include <velquor/timeline.hpp>

#include <algorithm>

namespace velquor {

namespace {

// The list under the picture stops here; every finding is still drawn.
constexpr std::size_t LISTED_FINDINGS = 1000;

// Folds the sign into the lowest bit so that small values of either sign stay small: 0, -1, 1, -2
// become 0, 1, 2, 3.
std::uint64_t zigzag(std::int64_t value) {
  return (static_cast<std::uint64_t>(value) << 1) ^ static_cast<std::uint64_t>(value >> 63);
}

// Per lane: logical tile, physical tile + 1 (0: none), bar count, program
// words (0: none read).
std::string encode_lanes(const TimelineLayout& layout) {
  std::string out;
  for (const TimelineLane& lane : layout.lanes) {
    detail::append_varint(out, lane.logical_tile);
    detail::append_varint(out, lane.physical_tile ? *lane.physical_tile + 1u : 0u);
    detail::append_varint(out, lane.bar_count);
    detail::append_varint(out, lane.program_words);
  }
  return out;
}

// Per bar, in lane order: begin (from the lane's previous begin), length,
// active offset * 2 + kind, active length, zigzag(cycle - begin), words,
// address, group.
std::string encode_bars(const TimelineLayout& layout) {
  std::string out;
  out.reserve(layout.bars.size() * 14);
  std::uint32_t previous_lane = 0;
  std::uint32_t previous_begin = 0;
  for (const TimelineBar& bar : layout.bars) {
    // Each lane restarts from 0, so its first bar stores its full begin: begins 10 and 25 give 10
    // and 15, and a next lane starting at 4 gives 4. Bars must be grouped by lane with begins that
    // do not decrease, or the unsigned difference wraps.
    if (bar.lane != previous_lane) previous_begin = 0;
    previous_lane = bar.lane;
    detail::append_varint(out, bar.begin - previous_begin);
    previous_begin = bar.begin;
    detail::append_varint(out, bar.end - bar.begin);
    const std::uint64_t kind = bar.kind == RoleKind::Receive ? 1 : 0;
    // Widened before the shift so that the top bit of the offset is not lost. An offset of 3 on a
    // receive gives 7.
    detail::append_varint(out, (std::uint64_t{bar.active_begin - bar.begin} << 1) | kind);
    detail::append_varint(out, bar.active_end - bar.active_begin);
    detail::append_varint(out, zigzag(std::int64_t{bar.cycle} - std::int64_t{bar.begin}));
    detail::append_varint(out, bar.words);
    detail::append_varint(out, bar.address);
    detail::append_varint(out, bar.group);
  }
  return out;
}

// Per group: transfer + 1 (0: none), piece, first bar * 2 + (has a send).
// A receive whose group has a send is the end of a line from that send.
std::string encode_groups(const TimelineLayout& layout) {
  std::string out;
  for (const TimelineGroup& group : layout.groups) {
    // Widened before adding 1, so that the largest 32-bit transfer number cannot wrap to 0, the
    // mark for none.
    detail::append_varint(out, group.transfer ? std::uint64_t{*group.transfer} + 1 : 0);
    // A missing piece and piece 0 are stored alike.
    detail::append_varint(out, group.piece.value_or(0));
    detail::append_varint(out, (std::uint64_t{group.first_bar} << 1) | (group.send_bar ? 1u : 0u));
  }
  return out;
}

// Each mark becomes [lane, cycle, word index or null, message]. Since out starts with the bracket,
// a size above 1 means that an element precedes and a comma is due.
std::string encode_marks(const TimelineLayout& layout) {
  std::string out = "[";
  for (const TimelineMark& mark : layout.marks) {
    if (out.size() > 1) out += ',';
    out += '[';
    out += std::to_string(mark.lane) + ',' + std::to_string(mark.cycle) + ',';
    out += (mark.word_index ? std::to_string(*mark.word_index) : std::string("null")) + ',';
    out += detail::json_string(mark.message) + ']';
  }
  return out + "]";
}

std::string encode_palette() {
  const TimelinePalette& p = TIMELINE_PALETTE;
  std::string out = "{";
  const auto add = [&out](std::string_view key, std::string_view value) {
    if (out.size() > 1) out += ',';
    out += detail::json_string(key) + ":" + detail::json_string(value);
  };
  add("send", p.send);
  add("sendActive", p.send_active);
  add("receive", p.receive);
  add("receiveActive", p.receive_active);
  add("line", p.line);
  add("finding", p.finding);
  add("chain", p.chain);
  return out + "}";
}

// The data block: JSON whose strings are escaped for a script element.
std::string data_block(const TimelineLayout& layout) {
  // The packed strings hold no record count of their own, so laneCount, barCount and groupCount
  // travel beside them.
  std::string out = "{\"title\":" + detail::json_string(layout.title);
  out += ",\"horizon\":" + std::to_string(layout.horizon);
  out += ",\"extent\":" + std::to_string(layout.extent);
  // Lane 0 is a real lane, so -1 stands for no busiest lane.
  out += ",\"busiest\":" + (layout.busiest_lane ? std::to_string(*layout.busiest_lane) : std::string("-1"));
  out += ",\"palette\":" + encode_palette();
  out += ",\"laneCount\":" + std::to_string(layout.lanes.size());
  out += ",\"lanes\":\"" + detail::base64(encode_lanes(layout)) + "\"";
  out += ",\"barCount\":" + std::to_string(layout.bars.size());
  out += ",\"bars\":\"" + detail::base64(encode_bars(layout)) + "\"";
  out += ",\"groupCount\":" + std::to_string(layout.groups.size());
  out += ",\"groups\":\"" + detail::base64(encode_groups(layout)) + "\"";
  out += ",\"names\":[";
  for (std::size_t i = 0; i < layout.transfer_names.size(); ++i) {
    if (i > 0) out += ',';
    out += detail::json_string(layout.transfer_names[i]);
  }
  out += "],\"marks\":" + encode_marks(layout);
  out += ",\"chain\":[";
  for (std::size_t i = 0; i < layout.chain_bars.size(); ++i) {
    if (i > 0) out += ',';
    out += std::to_string(layout.chain_bars[i]);
  }
  out += "]}";
  return out;
}

// Lists the marks up to LISTED_FINDINGS and counts the remainder: 1200 marks give 1000 items and
// the line "and 200 more".
void append_findings(std::string& out, const TimelineLayout& layout) {
  out += "<section id=\"findings\"><h2>";
  out += layout.marks.empty() ? "No findings" : "Findings (" + std::to_string(layout.marks.size()) + ")";
  out += "</h2>\n<ol>\n";
  const std::size_t listed = std::min(layout.marks.size(), LISTED_FINDINGS);
  for (std::size_t i = 0; i < listed; ++i) {
    out += "<li>";
    detail::append_markup(out, detail::mark_text(layout, layout.marks[i]));
    out += "</li>\n";
  }
  out += "</ol>\n";
  if (listed < layout.marks.size()) {
    out += "<p>and " + std::to_string(layout.marks.size() - listed) + " more, all drawn in the picture</p>\n";
  }
  out += "</section>\n";
}

}  // namespace

std::string write_timeline_html(const TimelineLayout& layout) {
  const std::string_view script = detail::timeline_script();
  const std::string_view style = detail::timeline_style();
  // The fallback serves the page's title and heading; the data block still carries layout.title,
  // even when empty.
  const std::string title = layout.title.empty() ? std::string("exchange timeline") : layout.title;
  // The policy lets the browser use only the inline script and style whose hashes match, so both
  // must go between their tags byte for byte, without even an added newline. Everything else is
  // blocked, including external files and style attributes, so new markup has to do without them.
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; script-src 'sha256-" +
      detail::sha256_base64(script) + "'; style-src 'sha256-" + detail::sha256_base64(style) +
      "'; base-uri 'none'; form-action 'none'\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
  detail::append_markup(out, title);
  out += "</title>\n<style>";
  out += style;
  out += "</style>\n</head>\n<body>\n<header>\n<h1>";
  detail::append_markup(out, title);
  out += "</h1>\n<p id=\"summary\">";
  detail::append_markup(out, detail::timeline_summary(layout));
  // The paragraph opened before stays open on either path; the timing text below begins with the
  // closing tag for whichever one it is.
  if (const std::string why = detail::timeline_why(layout); !why.empty()) {
    out += "</p>\n<p id=\"why\">";
    detail::append_markup(out, why);
  }
  // Why lines slope back: a receiver's mux waits from the cycle the words
  // reach it, which for tiles close together comes before the send starts.
  out +=
      "</p>\n<p id=\"timing\">A receive starts when its words reach the receiver's mux, often before its send "
      "starts, so a line from a send to its receive may slope back (docs/timing.md tells why).";
  out +=
      "</p>\n<p id=\"controls\"><input id=\"search\" type=\"search\" placeholder=\"tile or transfer\" "
      "aria-label=\"tile or transfer\"> <span id=\"status\"></span> <span id=\"legend\">"
      "<span class=\"send\">send</span> <span class=\"receive\">receive</span> "
      "<span class=\"finding\">finding</span> wheel: zoom, drag: pan, right strip: every lane</span></p>\n</header>\n"
      "<div id=\"view\"><canvas id=\"canvas\"></canvas><canvas id=\"overview\" title=\"every lane: click or drag "
      "to move the view\"></canvas><div id=\"tip\" hidden></div></div>\n"
      "<section id=\"details\"></section>\n";
  append_findings(out, layout);
  // An inline script runs as soon as the parser reaches it, so the data block and the elements
  // above must already be in the page. The JSON type keeps the browser from running the data.
  out += "<script type=\"application/json\" id=\"timeline-data\">";
  out += data_block(layout);
  out += "</script>\n<script>";
  out += script;
  out += "</script>\n</body>\n</html>\n";
  return out;
}

}  // namespace velquor
