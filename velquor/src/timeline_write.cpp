/*
 * Picks the writer for a finished layout by format, with HTML as the path taken after the switch.
 */
#include <velquor/timeline.hpp>

namespace velquor {

std::expected<std::string, TimelineError> write_timeline(const TimelineLayout& layout, TimelineFormat format) {
  switch (format) {
    case TimelineFormat::Svg: return write_timeline_svg(layout);
    case TimelineFormat::Trace: return write_timeline_trace(layout);
    case TimelineFormat::Html: break;
  }
  return write_timeline_html(layout);
}

}  // namespace velquor
