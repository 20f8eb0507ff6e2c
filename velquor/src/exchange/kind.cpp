// A document's kind is told by its top-level keys alone. They are found by a
// light scan that only follows strings and brackets, so a document of
// hundreds of megabytes is looked over once quickly and read once: the
// reader of its kind checks everything the scan passes over.

#include "json/reader.hpp"

#include <velquor/exchange.hpp>

#include <cstring>
#include <optional>

namespace velquor {

namespace {

struct TopKeys {
  bool transfers = false;
  bool programs = false;
};

// Where the string opened at `open` closes; npos when it does not.
std::size_t string_end(std::string_view text, std::size_t open) {
  for (std::size_t at = open + 1;;) {
    const void* quote = std::memchr(text.data() + at, '"', text.size() - at);
    if (quote == nullptr) return std::string_view::npos;
    const auto end = static_cast<std::size_t>(static_cast<const char*>(quote) - text.data());
    std::size_t slashes = 0;
    while (end - slashes > open + 1 && text[end - slashes - 1] == '\\') ++slashes;
    if (slashes % 2 == 0) return end;
    at = end + 1;
  }
}

// The top-level keys of an object; none when the text is no object, a key is
// written with escapes or the brackets do not close (the full read says why).
std::optional<TopKeys> scan_top_keys(std::string_view text) {
  std::size_t at = text.find_first_not_of(" \t\r\n");
  if (at == std::string_view::npos || text[at] != '{') return std::nullopt;
  TopKeys keys;
  std::size_t depth = 0;
  bool key_next = false;
  for (; at < text.size(); ++at) {
    switch (text[at]) {
      case '"': {
        const std::size_t end = string_end(text, at);
        if (end == std::string_view::npos) return std::nullopt;
        if (key_next) {
          const std::string_view key = text.substr(at + 1, end - at - 1);
          if (key.find('\\') != std::string_view::npos) return std::nullopt;
          keys.transfers = keys.transfers || key == "transfers";
          keys.programs = keys.programs || key == "programs" || key == "rows";
          key_next = false;
        }
        at = end;
        break;
      }
      case '{':
      case '[':
        key_next = depth == 0;
        ++depth;
        break;
      case '}':
      case ']':
        if (--depth == 0) return keys;
        break;
      case ',': key_next = depth == 1; break;
      default: break;
    }
  }
  return std::nullopt;
}

}  // namespace

std::expected<DocumentKind, DocumentError> document_kind(std::string_view text) {
  std::optional<TopKeys> keys = scan_top_keys(text);
  if (!keys) {
    // Let the reader find what is wrong, or the keys the scan could not.
    json::Reader in(text);
    const auto failure = [&](std::string message) {
      const json::Place at = in.place();
      return std::unexpected(DocumentError{.message = std::move(message), .line = at.line, .column = at.column});
    };
    if (in.peek() != json::Kind::Object) {
      return failure(in.failed() ? in.error() : std::string("the document is not a JSON object"));
    }
    in.enter_object();
    keys.emplace();
    std::string_view key;
    while (in.next_key(key)) {
      keys->transfers = keys->transfers || key == "transfers";
      keys->programs = keys->programs || key == "programs" || key == "rows";
      if (!in.skip()) break;
    }
    if (!in.finish()) return failure(in.error());
  }
  if (keys->transfers) return keys->programs ? DocumentKind::Composed : DocumentKind::Description;
  if (keys->programs) return DocumentKind::Programs;
  return std::unexpected(DocumentError{
      .message = "expected a description (\"transfers\"), a composed exchange (\"transfers\" and \"programs\") or "
                 "programs (\"programs\" or \"rows\")"});
}

}  // namespace velquor
