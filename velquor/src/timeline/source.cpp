#include <velquor/timeline.hpp>

#include <nlohmann/json.hpp>

#include <charconv>
#include <limits>

namespace velquor {

namespace {

using nlohmann::json;

// Deeper documents than this are refused before parsing, which recurses.
constexpr std::size_t DEEPEST = 64;

struct Fault {
  std::string message;
};

TimelineError unreadable(std::string message) {
  return {.kind = TimelineErrorKind::Unreadable, .compose = std::nullopt, .message = std::move(message)};
}

bool too_deep(std::string_view text) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > DEEPEST) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

// A JSON number, or a string of decimal digits or `0x` and hex digits
// (`hex`: hex digits with or without `0x`), that fits `bits` bits.
std::uint64_t number(const json& value, const std::string& where, int bits, bool hex = false) {
  const std::uint64_t largest = (std::uint64_t{1} << bits) - 1;
  if (value.is_number_unsigned() && value.get<std::uint64_t>() <= largest) return value.get<std::uint64_t>();
  if (value.is_string()) {
    std::string_view text = value.get_ref<const std::string&>();
    int base = hex ? 16 : 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
      text.remove_prefix(2);
      base = 16;
    }
    std::uint64_t parsed = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed, base);
    if (!text.empty() && error == std::errc() && end == text.data() + text.size() && parsed <= largest) return parsed;
  }
  throw Fault{where + ": " + value.dump(-1, ' ', false, json::error_handler_t::replace) + " is not a number of " +
              std::to_string(bits) + " bits"};
}

const json& member(const json& object, const char* key, const std::string& where) {
  if (!object.is_object() || !object.contains(key)) throw Fault{where + ": missing \"" + key + "\""};
  return object.at(key);
}

const json& array(const json& object, const char* key, const std::string& where) {
  const json& value = member(object, key, where);
  if (!value.is_array()) throw Fault{where + ": \"" + key + "\" is not an array"};
  return value;
}

std::vector<TileProgram> read_programs(const json& list, const std::string& name) {
  std::vector<TileProgram> programs;
  programs.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::string where = name + " " + std::to_string(i);
    const json& entry = list[i];
    TileProgram program;
    program.logical_tile = static_cast<std::uint16_t>(number(member(entry, "logical_tile", where), where, 16));
    if (entry.contains("physical_tile") && !entry.at("physical_tile").is_null()) {
      program.physical_tile = static_cast<std::uint16_t>(number(entry.at("physical_tile"), where, 16));
    }
    const json& words = array(entry, "words", where);
    program.words.reserve(words.size());
    for (const json& word : words) program.words.push_back(static_cast<std::uint32_t>(number(word, where, 32, true)));
    programs.push_back(std::move(program));
  }
  return programs;
}

ComposedExchange read_composed(const json& document) {
  ComposedExchange composed;
  composed.horizon = static_cast<std::uint32_t>(number(member(document, "horizon", "document"), "horizon", 32));
  if (document.contains("lower_bound")) {
    composed.lower_bound = static_cast<std::uint32_t>(number(document.at("lower_bound"), "lower_bound", 32));
  }
  if (document.contains("optimal")) {
    if (!document.at("optimal").is_boolean()) throw Fault{"document: \"optimal\" is not true or false"};
    composed.optimal = document.at("optimal").get<bool>();
  }
  const json& transfers = array(document, "transfers", "document");
  for (std::size_t t = 0; t < transfers.size(); ++t) {
    const std::string where = "transfer " + std::to_string(t);
    ComposedTransfer transfer;
    const json& name = member(transfers[t], "name", where);
    if (!name.is_string()) throw Fault{where + ": \"name\" is not a string"};
    transfer.name = name.get<std::string>();
    for (const json& entry : array(transfers[t], "pieces", where)) {
      ComposedPiece piece;
      piece.start_cycle = static_cast<std::uint32_t>(number(member(entry, "start_cycle", where), where, 32));
      piece.words = static_cast<std::uint32_t>(number(member(entry, "words", where), where, 32));
      piece.source = static_cast<std::uint32_t>(number(member(entry, "source", where), where, 32));
      piece.destination = static_cast<std::uint32_t>(number(member(entry, "destination", where), where, 32));
      for (const json& cycle : array(entry, "receive_cycles", where)) {
        piece.receive_cycles.push_back(static_cast<std::uint32_t>(number(cycle, where, 32)));
      }
      transfer.pieces.push_back(std::move(piece));
    }
    composed.transfers.push_back(std::move(transfer));
  }
  composed.programs = read_programs(array(document, "programs", "document"), "program");
  return composed;
}

std::expected<TimelineSource, TimelineError> read_document(std::string_view text, const json& document) {
  TimelineSource source;
  if (document.contains("transfers") && document.contains("programs")) {
    source.kind = TimelineSourceKind::Composed;
    source.composed = read_composed(document);
  } else if (document.contains("transfers")) {
    auto transfers = read_exchange(text);
    if (!transfers) return std::unexpected(unreadable(transfers.error().message));
    source.kind = TimelineSourceKind::Description;
    source.transfers = std::move(*transfers);
  } else if (document.contains("programs") || document.contains("rows")) {
    const bool rows = !document.contains("programs");
    source.form = rows ? ProgramForm::Rows : ProgramForm::Whole;
    source.programs = read_programs(array(document, rows ? "rows" : "programs", "document"), rows ? "row" : "program");
  } else {
    throw Fault{
        "expected a description (\"transfers\"), a composed exchange (\"transfers\" and \"programs\") or "
        "programs (\"programs\" or \"rows\")"};
  }
  return source;
}

}  // namespace

std::expected<TimelineSource, TimelineError> read_timeline_source(std::string_view text) {
  if (too_deep(text)) {
    return std::unexpected(unreadable("the document nests deeper than " + std::to_string(DEEPEST) + " levels"));
  }
  try {
    const json document = json::parse(text);
    if (!document.is_object()) return std::unexpected(unreadable("the document is not a JSON object"));
    return read_document(text, document);
  } catch (const json::exception& error) {
    return std::unexpected(unreadable(std::string("not JSON: ") + error.what()));
  } catch (const Fault& fault) {
    return std::unexpected(unreadable(fault.message));
  }
}

}  // namespace velquor
