/*
 * Draws a timeline layout as one self-contained SVG string. A Frame turns cycles and lane numbers
 * into pixels for all the helpers, which keeps bars, lines, ticks and marks aligned. The helpers
 * append to a shared string, and SVG paints later elements over earlier ones, so the order of the
 * calls is the stacking order: background and stripes, axis, bars, lines, chain, then findings.
 * Titles, names and messages pass through append_markup before they enter the document.
 */
#include "summary.hpp"
#include "text.hpp"

#include <velquor/timeline.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace velquor {

namespace {

constexpr double LABEL_WIDTH = 170;
// The plot keeps this width however long the exchange is; more cycles mean fewer pixels per cycle.
constexpr double PLOT_WIDTH = 1000;
constexpr double HEADER_HEIGHT = 44;
constexpr double AXIS_HEIGHT = 20;
constexpr double LANE_HEIGHT = 16;
constexpr double BAR_HEIGHT = 11;
constexpr double TEXT_LINE = 16;

// The fixed format keeps large and small coordinates out of exponent notation, at a hundredth of a
// pixel.
std::string number(double value) {
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "%.2f", value);
  return text.data();
}

// Maps layout units to pixels. With an extent of 2000 cycles the scale is 0.5, so cycle 400 lies
// at x = 170 + 200 = 370; with a header of 44, lane 2 starts at y = 44 + 20 + 32 = 96.
struct Frame {
  double scale = 1;             // pixels per cycle
  double header = HEADER_HEIGHT;  // taller by a line when it says why
  double x(std::uint32_t cycle) const { return LABEL_WIDTH + cycle * scale; }
  double y(std::uint32_t lane) const { return header + AXIS_HEIGHT + lane * LANE_HEIGHT; }
};

// Only the text is escaped. The attributes are written as they are, so they must already be valid
// markup.
void append_text(std::string& out, double x, double y, std::string_view attributes, std::string_view text) {
  out += "<text x=\"" + number(x) + "\" y=\"" + number(y) + "\" " + std::string(attributes) + ">";
  detail::append_markup(out, text);
  out += "</text>\n";
}

void append_axis(std::string& out, const TimelineLayout& layout, const Frame& frame, double bottom) {
  // The number of cycles that 100 pixels cover, which is the smallest gap wanted between ticks.
  // The step becomes the first of 1, 2, 5 or 10 times a power of ten that reaches it. At a scale
  // of 0.5 this is 200 cycles: the power is 100, factor 1 falls short and factor 2 gives ticks
  // every 200 cycles.
  const double cycles = 100 / frame.scale;
  double step = std::pow(10.0, std::floor(std::log10(std::max(cycles, 1.0))));
  for (const double factor : {1.0, 2.0, 5.0, 10.0}) {
    if (step * factor >= cycles) {
      step *= factor;
      break;
    }
  }
  // At least 1, because a step of 0 would keep the loop below from advancing.
  const auto whole = static_cast<std::uint64_t>(std::max(step, 1.0));
  // The counter has 64 bits so that it can pass an extent near the 32-bit limit; a 32-bit one
  // could wrap and never end.
  for (std::uint64_t cycle = 0; cycle <= layout.extent; cycle += whole) {
    const double x = frame.x(static_cast<std::uint32_t>(cycle));
    out += "<line class=\"tick\" x1=\"" + number(x) + "\" y1=\"" + number(frame.header + AXIS_HEIGHT - 5) +
           "\" x2=\"" + number(x) + "\" y2=\"" + number(bottom) + "\"/>\n";
    append_text(out, x + 2, frame.header + 12, "class=\"small\"", std::to_string(cycle));
  }
  const double horizon = frame.x(layout.horizon);
  out += "<line class=\"horizon\" x1=\"" + number(horizon) + "\" y1=\"" + number(frame.header) + "\" x2=\"" +
         number(horizon) + "\" y2=\"" + number(bottom) + "\"/>\n";
}

void append_bar(std::string& out, const TimelineLayout& layout, const TimelineBar& bar, const std::string& name,
                const Frame& frame) {
  const bool send = bar.kind == RoleKind::Send;
  const TimelineLane& lane = layout.lanes[bar.lane];
  const double y = frame.y(bar.lane) + (LANE_HEIGHT - BAR_HEIGHT) / 2;
  // A bar of zero or very few cycles is still drawn one pixel wide so that it can be seen.
  const double width = std::max(frame.x(bar.end) - frame.x(bar.begin), 1.0);
  // Browsers show a group's title child as a tooltip, so it covers both rectangles of the bar.
  out += "<g><title>";
  detail::append_markup(out, std::string(send ? "send" : "receive") + " of " + name + " on " +
                                 detail::lane_label(lane) + ", cycles " + std::to_string(bar.begin) + " to " +
                                 std::to_string(bar.end) + ", " + std::to_string(bar.words) + " words");
  out += "</title><rect class=\"" + std::string(send ? "send" : "receive") + "\" data-tile=\"" +
         std::to_string(lane.logical_tile) + "\" data-begin=\"" + std::to_string(bar.begin) + "\" data-end=\"" +
         std::to_string(bar.end) + "\" x=\"" + number(frame.x(bar.begin)) + "\" y=\"" + number(y) + "\" width=\"" +
         number(width) + "\" height=\"" + number(BAR_HEIGHT) + "\"/>";
  // Tested first because the one-pixel minimum below would otherwise draw an active part where
  // there is none. The inner rectangle is 7 pixels high and sits 2 below the top of the bar.
  if (bar.active_end > bar.active_begin) {
    out += "<rect class=\"" + std::string(send ? "send-active" : "receive-active") + "\" x=\"" +
           number(frame.x(bar.active_begin)) + "\" y=\"" + number(y + 2) + "\" width=\"" +
           number(std::max(frame.x(bar.active_end) - frame.x(bar.active_begin), 1.0)) + "\" height=\"" +
           number(BAR_HEIGHT - 4) + "\"/>";
  }
  out += "</g>\n";
}

// The chain's bars outlined, and a step from each link's end to the next
// link's start.
void append_chain(std::string& out, const TimelineLayout& layout, const Frame& frame) {
  for (std::size_t k = 0; k < layout.chain_bars.size(); ++k) {
    const TimelineBar& bar = layout.bars[layout.chain_bars[k]];
    const double y = frame.y(bar.lane) + (LANE_HEIGHT - BAR_HEIGHT) / 2;
    // The outline lies one pixel outside the bar on each side, hence 1 off the position and 2 on
    // the size. The width minimum matches append_bar's, so the two stay in line.
    out += "<rect class=\"chain\" x=\"" + number(frame.x(bar.begin) - 1) + "\" y=\"" + number(y - 1) +
           "\" width=\"" + number(std::max(frame.x(bar.end) - frame.x(bar.begin), 1.0) + 2) + "\" height=\"" +
           number(BAR_HEIGHT + 2) + "\"/>\n";
    // The first link has no predecessor to draw a step from.
    if (k == 0) continue;
    const TimelineBar& before = layout.bars[layout.chain_bars[k - 1]];
    out += "<line class=\"chain-step\" x1=\"" + number(frame.x(before.end)) + "\" y1=\"" +
           number(frame.y(before.lane) + LANE_HEIGHT / 2) + "\" x2=\"" + number(frame.x(bar.begin)) + "\" y2=\"" +
           number(frame.y(bar.lane) + LANE_HEIGHT / 2) + "\"/>\n";
  }
}

// The class names here must match those the other helpers write, as the elements carry no colours
// of their own.
void append_style(std::string& out) {
  const TimelinePalette& p = TIMELINE_PALETTE;
  out +=
      "<style>text{font:11px sans-serif;fill:#222}.title{font-size:15px;font-weight:bold}.small{font-size:10px}"
      ".send{fill:" +
      std::string(p.send) + "}.send-active{fill:" + std::string(p.send_active) +
      "}.receive{fill:" + std::string(p.receive) + "}.receive-active{fill:" + std::string(p.receive_active) +
      "}.link{stroke:" + std::string(p.line) + ";stroke-width:0.75}.finding{fill:" + std::string(p.finding) +
      "}.finding-text{fill:" + std::string(p.finding) +
      "}.chain{fill:none;stroke:" + std::string(p.chain) + ";stroke-width:1.5}.chain-step{stroke:" +
      std::string(p.chain) + ";stroke-width:1.5;stroke-dasharray:3 2}"
      ".tick{stroke:#ddd}.horizon{stroke:#000}.stripe{fill:#f4f4f4}</style>\n";
}

}  // namespace

std::expected<std::string, TimelineError> write_timeline_svg(const TimelineLayout& layout) {
  // Checked before any text is built, so a layout over the limit costs no drawing and gives an
  // error, not a partial picture.
  if (layout.bars.size() > TIMELINE_SVG_ROLE_LIMIT) {
    return std::unexpected(TimelineError{.kind = TimelineErrorKind::TooLarge,
                                         .compose = std::nullopt,
                                         .message = "the SVG draws at most " + std::to_string(TIMELINE_SVG_ROLE_LIMIT) +
                                                    " roles and this exchange has " +
                                                    std::to_string(layout.bars.size()) +
                                                    "; the HTML page draws any number"});
  }
  const std::string why = detail::timeline_why(layout);
  // The floor of 1 avoids a division by zero when the layout has an extent of 0.
  const Frame frame{.scale = PLOT_WIDTH / std::max<double>(1, layout.extent),
                    .header = HEADER_HEIGHT + (why.empty() ? 0 : TEXT_LINE)};
  // The row after the last lane marks the lower edge of the plot. With 3 lanes and no second
  // header line it is 44 + 20 + 48 = 112.
  const double bottom = frame.y(static_cast<std::uint32_t>(layout.lanes.size()));
  // One text line for each finding and two spare: no findings on a bottom of 112 give a height of
  // 144.
  const double height = bottom + TEXT_LINE * (static_cast<double>(layout.marks.size()) + 2);
  const double width = LABEL_WIDTH + PLOT_WIDTH + 20;
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                    number(width) + "\" height=\"" + number(height) + "\" viewBox=\"0 0 " + number(width) + " " +
                    number(height) + "\">\n<title>";
  const std::string title = layout.title.empty() ? std::string("exchange timeline") : layout.title;
  detail::append_markup(out, title);
  out += "</title>\n";
  append_style(out);
  out += "<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n";
  append_text(out, 8, 18, "class=\"title\"", title);
  append_text(out, 8, 36, "", detail::timeline_summary(layout));
  if (!why.empty()) append_text(out, 8, 36 + TEXT_LINE, "", why);
  for (std::uint32_t lane = 0; lane < layout.lanes.size(); ++lane) {
    if (lane % 2 == 1) {
      out += "<rect class=\"stripe\" x=\"" + number(LABEL_WIDTH) + "\" y=\"" + number(frame.y(lane)) + "\" width=\"" +
             number(PLOT_WIDTH) + "\" height=\"" + number(LANE_HEIGHT) + "\"/>\n";
    }
    append_text(out, 6, frame.y(lane) + 12, "", detail::lane_label(layout.lanes[lane]));
  }
  append_axis(out, layout, frame, bottom);
  for (const TimelineBar& bar : layout.bars) {
    append_bar(out, layout, bar, timeline_group_name(layout, bar.group), frame);
  }
  for (const TimelineLine& line : layout.lines) {
    const TimelineBar& send = layout.bars[line.send_bar];
    const TimelineBar& receive = layout.bars[line.receive_bar];
    // Links run between the cycles of the events, not the ends of the bars, and meet the middle of
    // each lane.
    out += "<line class=\"link\" x1=\"" + number(frame.x(send.cycle)) + "\" y1=\"" +
           number(frame.y(send.lane) + LANE_HEIGHT / 2) + "\" x2=\"" + number(frame.x(receive.cycle)) + "\" y2=\"" +
           number(frame.y(receive.lane) + LANE_HEIGHT / 2) + "\"/>\n";
  }
  append_chain(out, layout, frame);
  double text_y = bottom + TEXT_LINE;
  for (const TimelineMark& mark : layout.marks) {
    const double x = frame.x(mark.cycle);
    const double y = frame.y(mark.lane);
    out += "<g><title>";
    detail::append_markup(out, mark.message);
    // A triangle 10 wide and 6 deep points down at the cycle, with a stem 2 wide through the lane.
    // For x = 370 and y = 96 it spans 365 to 375 and its tip is at 370, 102.
    out += "</title><path class=\"finding\" d=\"M" + number(x - 5) + " " + number(y) + "h10l-5 6z M" + number(x - 1) +
           " " + number(y) + "h2v" + number(LANE_HEIGHT) + "h-2z\"/></g>\n";
    append_text(out, 8, text_y, "class=\"finding-text\"", detail::mark_text(layout, mark));
    // One line for each mark, in step with the height worked out above.
    text_y += TEXT_LINE;
  }
  out += "</svg>\n";
  return out;
}

}  // namespace velquor
