/*
 * Turns a layout, or a source that must first be composed or verified, into the text of one output
 * format. Each kind of source ends in an ExchangeReport, which is laid out together with a context
 * and then handed to the writer for the format.
 */
#include <velquor/timeline.hpp>

namespace velquor {

std::expected<std::string, TimelineError> write_timeline(const TimelineLayout& layout, TimelineFormat format) {
  switch (format) {
    case TimelineFormat::Svg: return write_timeline_svg(layout);
    case TimelineFormat::Trace: return write_timeline_trace(layout);
    // HTML leaves the switch to reach the final return, so the function returns a value for any
    // format.
    case TimelineFormat::Html: break;
  }
  return write_timeline_html(layout);
}

std::expected<std::string, TimelineError> write_timeline(const Topology& topology, const TimelineSource& source,
                                                         const TimelineOptions& options) {
  TimelineContext context{.title = options.title, .all_tiles = options.all_tiles};
  switch (source.kind) {
    case TimelineSourceKind::Description: {
      // A description that cannot be composed yields no timeline: the composer's error is returned
      // as Rejected, with its message copied to the top level.
      auto composed = compose_exchange(topology, source.transfers, options.compose);
      if (!composed) {
        return std::unexpected(TimelineError{
            .kind = TimelineErrorKind::Rejected, .compose = composed.error(), .message = composed.error().message});
      }
      // The composer judged the description already: the verifier agrees.
      const auto report = verify_exchange(topology, composed->programs, ProgramForm::Whole, source.transfers);
      if (!report) {
        return std::unexpected(TimelineError{
            .kind = TimelineErrorKind::Rejected, .compose = report.error(), .message = report.error().message});
      }
      context.transfers = source.transfers;
      // The context points into the local `composed`, so the layout must be made before this block
      // ends.
      context.composed = &*composed;
      return write_timeline(layout_timeline(topology, *report, context), options.format);
    }
    case TimelineSourceKind::Composed: {
      const ExchangeReport report = verify_exchange(topology, source.composed.programs, ProgramForm::Whole);
      context.composed = &source.composed;
      return write_timeline(layout_timeline(topology, report, context), options.format);
    }
    case TimelineSourceKind::Programs: break;
  }
  // Plain programs have neither transfers nor a composed exchange, so the context holds just the
  // options.
  const ExchangeReport report = verify_exchange(topology, source.programs, source.form);
  return write_timeline(layout_timeline(topology, report, context), options.format);
}

}  // namespace velquor
