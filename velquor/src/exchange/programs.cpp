// The programs document, read in one pass. Keys other than those of a
// program are passed over: the plan commands' documents and the composed
// document carry more than programs.

#include "numbers.hpp"
#include "programs.hpp"

#include "json/reader.hpp"

#include <velquor/exchange.hpp>

namespace velquor {

namespace documents {

// Keeps only the first fault: the callers return false straight up the chain, and a later call
// leaves the stored message and place untouched. The offset is turned into a line and column only
// here, so input that reads well never pays for it. Returning false lets a check refuse and leave
// in one statement.
bool ProgramListReader::fail(std::string message, std::size_t offset) {
  if (!error_) {
    const json::Place at = in_.place_of(offset);
    error_ = DocumentError{.message = std::move(message), .line = at.line, .column = at.column};
  }
  return false;
}

// A fault set by `fail` wins over the reader's own error. Syntax errors are not stored by the read
// methods, which just return false, so this is where they gain a message and place.
std::optional<DocumentError> ProgramListReader::error() const {
  if (error_) return error_;
  if (in_.failed()) {
    const json::Place at = in_.place();
    return DocumentError{.message = in_.error(), .line = at.line, .column = at.column};
  }
  return std::nullopt;
}

bool ProgramListReader::read_list(std::string_view list, std::vector<TileProgram>& programs) {
  const json::Kind kind = in_.peek();
  if (kind != json::Kind::Array) {
    // A syntax error also lands in this branch, so it is ruled out first; otherwise it would be
    // reported as a wrong kind.
    if (in_.failed()) return false;
    return fail("key \"" + std::string(list) + "\": expected an array, got " + std::string(json::kind_name(kind)),
                in_.offset());
  }
  in_.enter_array();
  // A second list read into the same vector replaces the first, as when "programs" follows "rows".
  programs.clear();
  while (in_.next_element()) {
    // Taken before `emplace_back`, because the order in which call arguments are evaluated is
    // unspecified; the first entry must be 0.
    const std::size_t index = programs.size();
    if (!read_entry(list, index, programs.emplace_back())) return false;
  }
  return !in_.failed();
}

bool ProgramListReader::read_entry(std::string_view list, std::size_t index, TileProgram& program) {
  const json::Kind kind = in_.peek();
  if (kind != json::Kind::Object) {
    if (in_.failed()) return false;
    return fail(Where::item(list, index).text() + ": expected an object, got " + std::string(json::kind_name(kind)),
                in_.offset());
  }
  in_.enter_object();
  // Must outlive each `where` below, which keeps a pointer to it.
  const Where entry = Where::item(list, index);
  bool tile = false;
  bool physical = false;
  bool words = false;
  std::string_view key;
  while (in_.next_key(key)) {
    // Taken before the value is consumed, so a refusal points there and not past it.
    const std::size_t at = in_.offset();
    // The pointer both records that the key was seen and tells the branches below which key it is;
    // null means a key to skip.
    bool* seen = key == "logical_tile" ? &tile : key == "physical_tile" ? &physical : key == "words" ? &words : nullptr;
    if (seen == nullptr) {
      if (!in_.skip()) return false;
      continue;
    }
    const Where where = Where::key(key, &entry);
    if (*seen) return fail(where.text() + ": the key appears twice", at);
    *seen = true;
    if (seen == &words) {
      if (!read_words(where, program.words)) return false;
      continue;
    }
    if (seen == &physical && in_.peek() == json::Kind::Null) {
      // A null physical tile is one not given (the composer writes it so).
      if (!in_.null()) return false;
      continue;
    }
    auto number = read_unsigned(in_, 16);
    // Comes before the number's own check, since on a syntax error that message is empty. A
    // logical tile of 65536 in the first entry of "programs" passes here and gives `programs[0],
    // key "logical_tile": 65536 does not fit 16 bits`.
    if (in_.failed()) return false;
    if (!number) return fail(where.text() + ": " + number.error(), at);
    if (seen == &tile) {
      program.logical_tile = static_cast<std::uint16_t>(*number);
    } else {
      program.physical_tile = static_cast<std::uint16_t>(*number);
    }
  }
  if (in_.failed()) return false;
  // Only the logical tile and the words are required; a physical tile may be absent.
  if (!tile) return fail(Where::key("logical_tile", &entry).text() + ": the key is missing", in_.offset());
  if (!words) return fail(Where::key("words", &entry).text() + ": the key is missing", in_.offset());
  return true;
}

bool ProgramListReader::read_words(const Where& where, std::vector<std::uint32_t>& words) {
  const json::Kind kind = in_.peek();
  if (kind != json::Kind::Array) {
    if (in_.failed()) return false;
    return fail(where.text() + ": expected an array of words, got " + std::string(json::kind_name(kind)), in_.offset());
  }
  in_.enter_array();
  while (in_.next_element()) {
    const std::size_t at = in_.offset();
    auto word = read_word(in_);
    if (in_.failed()) return false;
    // Words are appended only once accepted, so the size is the index of the refused one.
    if (!word) return fail(Where::numbered("word", words.size(), &where).text() + ": " + word.error(), at);
    words.push_back(*word);
  }
  return !in_.failed();
}

}  // namespace documents

std::expected<ProgramsDocument, DocumentError> read_programs_json(std::string_view text, const ReadOptions& options) {
  json::Reader in(text, options.progress);
  documents::ProgramListReader lists(in);
  ProgramsDocument document;
  bool found = false;
  const auto failure = [&]() -> DocumentError {
    if (auto error = lists.error()) return std::move(*error);
    return {.message = "the document needs \"programs\" (whole programs) or \"rows\" (rows), an array"};
  };
  if (in.peek() != json::Kind::Object) {
    if (in.failed()) return std::unexpected(failure());
    return std::unexpected(DocumentError{.message = "the document is not a JSON object", .line = 1, .column = 1});
  }
  in.enter_object();
  std::string_view key;
  while (in.next_key(key)) {
    // Whole programs win over rows when a document holds both.
    const bool whole = key == "programs";
    // Once "programs" is read, any later "rows" or "programs" is skipped unread.
    if ((whole || key == "rows") && !(found && document.form == ProgramForm::Whole)) {
      const std::string list(key);
      if (!lists.read_list(list, document.programs)) return std::unexpected(failure());
      document.form = whole ? ProgramForm::Whole : ProgramForm::Rows;
      found = true;
    } else if (!in.skip()) {
      return std::unexpected(failure());
    }
  }
  // `next_key` also ends the loop on a syntax error, so the reader's state is settled here; with
  // no such error and no list found, `failure` falls back to its own message.
  if (!in.finish() || !found) return std::unexpected(failure());
  return document;
}

}  // namespace velquor
