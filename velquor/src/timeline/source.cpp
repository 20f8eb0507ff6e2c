/*
 * Reads a timeline document into a TimelineSource. The kind found in the text picks one reader,
 * and the source's kind records which of its members that reader filled. The first failure ends
 * the read and passes the reader's message on as a TimelineError.
 */
#include <velquor/timeline.hpp>

namespace velquor {

namespace {

TimelineError unreadable(std::string message) {
  return {.kind = TimelineErrorKind::Unreadable, .compose = std::nullopt, .message = std::move(message)};
}

}  // namespace

std::expected<TimelineSource, TimelineError> read_timeline_source(std::string_view text) {
  return read_timeline_source(text, ReadOptions{});
}

std::expected<TimelineSource, TimelineError> read_timeline_source(std::string_view text, const ReadOptions& options) {
  const auto kind = document_kind(text);
  if (!kind) return std::unexpected(unreadable(kind.error().message));
  TimelineSource source;
  switch (*kind) {
    case DocumentKind::Description: {
      auto transfers = read_exchange(text, options);
      if (!transfers) {
        TimelineError error = unreadable(transfers.error().message);
        // Only a description that was read but Refused becomes Rejected; other failures stay
        // Unreadable.
        if (transfers.error().kind == DescriptionErrorKind::Refused) error.kind = TimelineErrorKind::Rejected;
        return std::unexpected(std::move(error));
      }
      source.kind = TimelineSourceKind::Description;
      source.transfers = std::move(*transfers);
      break;
    }
    case DocumentKind::Composed: {
      auto composed = read_composed_json(text, options);
      if (!composed) return std::unexpected(unreadable(composed.error().message));
      source.kind = TimelineSourceKind::Composed;
      source.composed = std::move(*composed);
      break;
    }
    case DocumentKind::Programs: {
      auto programs = read_programs_json(text, options);
      if (!programs) return std::unexpected(unreadable(programs.error().message));
      source.kind = TimelineSourceKind::Programs;
      source.programs = std::move(programs->programs);
      // Only the programs member was moved from above, so form can still be read here.
      source.form = programs->form;
      break;
    }
  }
  return source;
}

}  // namespace velquor
