/*
 * Builds the sentences shown around the picture from a finished layout. The strings are plain
 * text, so a writer must escape them for its own format, as the SVG writer does when it appends
 * them.
 */
#include "summary.hpp"

#include <array>
#include <cstdio>

namespace velquor::detail {

std::string timeline_summary(const TimelineLayout& layout) {
  std::string text = "horizon " + std::to_string(layout.horizon) + " cycles";
  if (layout.lower_bound) {
    text += ", lower bound " + std::to_string(*layout.lower_bound);
    if (layout.optimal) {
      text += ", optimal";
    } else if (*layout.lower_bound > 0) {
      std::array<char, 32> ratio{};
      std::snprintf(ratio.data(), ratio.size(), "%.2f",
                    static_cast<double>(layout.horizon) / static_cast<double>(*layout.lower_bound));
      text += " (ratio " + std::string(ratio.data()) + ")";
    }
  }
  text += ", " + std::to_string(layout.tiles) + (layout.tiles == 1 ? " tile, " : " tiles, ");
  text += std::to_string(layout.transfers) + (layout.transfers == 1 ? " transfer" : " transfers");
  if (layout.busiest_lane) {
    const TimelineLane& lane = layout.lanes[*layout.busiest_lane];
    text += ", busiest " + lane_label(lane) + " with " + std::to_string(lane.busy_cycles) + " busy cycles";
  }
  const std::size_t findings = layout.marks.size();
  if (findings > 0) text += ", " + std::to_string(findings) + (findings == 1 ? " finding" : " findings");
  return text;
}

std::string timeline_why(const TimelineLayout& layout) {
  // The empty result tells the SVG writer to leave out the second header line and the height for
  // it.
  if (layout.witness.empty() && layout.chain_bars.empty()) return {};
  std::string text = "why: ";
  if (!layout.witness.empty()) text += "bound from " + layout.witness;
  if (!layout.chain_bars.empty()) {
    const std::size_t links = layout.chain_bars.size();
    // The separator is needed only after a witness; with a chain of 3 alone the text runs "why:
    // the chain of 3 roles that ends on the horizon is outlined".
    text += (layout.witness.empty() ? "" : "; ") + std::string("the chain of ") + std::to_string(links) +
            (links == 1 ? " role" : " roles") + " that ends on the horizon is outlined";
  }
  return text;
}

std::string lane_label(const TimelineLane& lane) {
  std::string label = "tile " + std::to_string(lane.logical_tile);
  label += lane.physical_tile ? " (physical " + std::to_string(*lane.physical_tile) + ")" : " (not on the board)";
  return label;
}

// The mark's lane must be an index into this layout's lanes, since it is used unchecked.
std::string mark_text(const TimelineLayout& layout, const TimelineMark& mark) {
  const std::string word = mark.word_index ? ", word " + std::to_string(*mark.word_index) : std::string();
  return lane_label(layout.lanes[mark.lane]) + ", cycle " + std::to_string(mark.cycle) + word + ", " +
         std::string(finding_name(mark.kind)) + ": " + mark.message;
}

}  // namespace velquor::detail
