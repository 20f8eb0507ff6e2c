// Fuzz target: the readers of the documents. The input's bytes are read as a
// description, a composed document and a programs document, and their kind
// is told. No reader may crash or read out of bounds; a refusal must say
// where (a line and column inside the text, or a transfer or key); what is
// read must write back to a document that reads back to the same records
// (rows as rows), and a description reads to a table of the same
// transfers; progress never runs past the text; a document a reader
// takes is told to be of that reader's kind.

#include "check.hpp"

#include <velquor/exchange.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

namespace {

using namespace velquor;

// A place is a line and column inside the text, or none at all (0, 0).
bool place_inside(std::string_view text, std::size_t line, std::size_t column) {
  if (line == 0) return column == 0;
  const auto lines = static_cast<std::size_t>(std::ranges::count(text, '\n')) + 1;
  return line <= lines && column >= 1 && column <= text.size() + 1;
}

// Progress reports, checked as they come: never past the text, never back.
ReadOptions watched(std::string_view text) {
  return {.progress = [size = text.size(), last = std::size_t{0}](std::size_t done, std::size_t all) mutable {
    FUZZ_CHECK(all == size && done <= all && done >= last);
    last = done;
  }};
}

bool same_pieces(const ComposedPiece& a, const ComposedPiece& b) {
  return a.start_cycle == b.start_cycle && a.words == b.words && a.source == b.source &&
         a.destination == b.destination && a.receive_cycles == b.receive_cycles;
}

bool same_transfers(const ComposedTransfer& a, const ComposedTransfer& b) {
  return a.name == b.name && std::ranges::equal(a.pieces, b.pieces, same_pieces);
}

bool same_exchange(const ComposedExchange& a, const ComposedExchange& b) {
  return a.horizon == b.horizon && a.lower_bound == b.lower_bound && a.optimal == b.optimal &&
         std::ranges::equal(a.transfers, b.transfers, same_transfers) && a.programs == b.programs;
}

// A byte order mark sends a text to the full reader whole, past the quick
// reader of the plain form: both must read the same records, or refuse with
// the same words and key (the mark shifts the columns of the first line).
void check_quick_reader(std::string_view text, const std::expected<std::vector<Transfer>, DescriptionError>& quick) {
  if (text.starts_with("\xEF\xBB\xBF")) return;
  const auto full = read_exchange("\xEF\xBB\xBF" + std::string(text));
  FUZZ_CHECK(quick.has_value() == full.has_value());
  // The table holds the same transfers, or refuses with the same words.
  const auto table = read_exchange_table(text);
  FUZZ_CHECK(table.has_value() == quick.has_value());
  if (quick) {
    FUZZ_CHECK(*quick == *full);
    FUZZ_CHECK(*table == table_of(*quick));
    return;
  }
  FUZZ_CHECK(table.error().message == quick.error().message);
  FUZZ_CHECK(quick.error().kind == full.error().kind && quick.error().transfer == full.error().transfer &&
             quick.error().key == full.error().key && quick.error().line == full.error().line);
  FUZZ_CHECK(quick.error().line == 1 || quick.error().message == full.error().message);
}

void check_description(std::string_view text, const std::expected<DocumentKind, DocumentError>& kind) {
  const auto transfers = read_exchange(text, watched(text));
  check_quick_reader(text, transfers);
  if (!transfers) {
    const DescriptionError& error = transfers.error();
    FUZZ_CHECK(!error.message.empty());
    FUZZ_CHECK(place_inside(text, error.line, error.column));
    FUZZ_CHECK(error.message.starts_with(error.transfer ? "transfer " + std::to_string(*error.transfer)
                                                        : std::string("the description")));
    FUZZ_CHECK(error.key.empty() || error.message.find(", key \"") != std::string::npos);
    return;
  }
  FUZZ_CHECK(kind == DocumentKind::Description);
  const std::string written = write_exchange(*transfers);
  std::ostringstream streamed;
  FUZZ_CHECK(write_exchange(*transfers, streamed) && streamed.str() == written);
  const auto again = read_exchange(written);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(*again == *transfers);
}

void check_composed(std::string_view text, const std::expected<DocumentKind, DocumentError>& kind) {
  const auto composed = read_composed_json(text, watched(text));
  if (!composed) {
    FUZZ_CHECK(!composed.error().message.empty());
    FUZZ_CHECK(place_inside(text, composed.error().line, composed.error().column));
    return;
  }
  FUZZ_CHECK(kind == DocumentKind::Composed);
  const std::string written = write_composed_json(*composed);
  std::ostringstream streamed;
  FUZZ_CHECK(write_composed_json(*composed, streamed) && streamed.str() == written);
  const auto again = read_composed_json(written);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(same_exchange(*again, *composed));
}

// The programs written back in a composed document (whole programs), or in
// the same document with the list's key renamed `rows`.
std::string programs_document(const ProgramsDocument& document) {
  ComposedExchange holder;
  holder.programs = document.programs;
  std::string written = write_composed_json(holder);
  if (document.form == ProgramForm::Rows) written.replace(written.find("\"programs\":"), 11, "\"rows\":");
  return written;
}

void check_programs(std::string_view text, const std::expected<DocumentKind, DocumentError>& kind) {
  const auto programs = read_programs_json(text, watched(text));
  if (!programs) {
    FUZZ_CHECK(!programs.error().message.empty());
    FUZZ_CHECK(place_inside(text, programs.error().line, programs.error().column));
    return;
  }
  FUZZ_CHECK(kind == DocumentKind::Programs || kind == DocumentKind::Composed);
  const auto again = read_programs_json(programs_document(*programs));
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(again->form == programs->form);
  FUZZ_CHECK(again->programs == programs->programs);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto kind = document_kind(text);
  FUZZ_CHECK(kind.has_value() || !kind.error().message.empty());
  check_description(text, kind);
  check_composed(text, kind);
  check_programs(text, kind);
  return 0;
}
