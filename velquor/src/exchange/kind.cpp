#include "json/reader.hpp"

#include <velquor/exchange.hpp>

namespace velquor {

std::expected<DocumentKind, DocumentError> document_kind(std::string_view text) {
  json::Reader in(text);
  const auto failure = [&](std::string message) {
    const json::Place at = in.place();
    return std::unexpected(DocumentError{.message = std::move(message), .line = at.line, .column = at.column});
  };
  if (in.peek() != json::Kind::Object) {
    return failure(in.failed() ? in.error() : std::string("the document is not a JSON object"));
  }
  in.enter_object();
  bool transfers = false;
  bool programs = false;
  std::string_view key;
  while (in.next_key(key)) {
    transfers = transfers || key == "transfers";
    programs = programs || key == "programs" || key == "rows";
    if (!in.skip()) break;
  }
  if (!in.finish()) return failure(in.error());
  if (transfers) return programs ? DocumentKind::Composed : DocumentKind::Description;
  if (programs) return DocumentKind::Programs;
  return std::unexpected(DocumentError{
      .message = "expected a description (\"transfers\"), a composed exchange (\"transfers\" and \"programs\") or "
                 "programs (\"programs\" or \"rows\")"});
}

}  // namespace velquor
