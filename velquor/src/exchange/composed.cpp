// The composed document: written straight to its stream, read in one pass.

#include "numbers.hpp"
#include "programs.hpp"

#include "json/reader.hpp"
#include "json/writer.hpp"

#include <velquor/exchange.hpp>

#include <algorithm>

namespace velquor {

namespace {

template <class T>
void put_numbers(json::Writer& out, const std::vector<T>& values) {
  out.raw('[');
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out.raw(',');
    out.number(values[i]);
  }
  out.raw(']');
}

void put_piece(json::Writer& out, const ComposedPiece& piece) {
  out.raw("{\"start_cycle\":");
  out.number(piece.start_cycle);
  out.raw(",\"words\":");
  out.number(piece.words);
  out.raw(",\"source\":");
  out.number(piece.source);
  out.raw(",\"destination\":");
  out.number(piece.destination);
  out.raw(",\"receive_cycles\":");
  put_numbers(out, piece.receive_cycles);
  out.raw('}');
}

void put_transfer(json::Writer& out, const ComposedTransfer& transfer) {
  out.raw("{\"name\":");
  out.string(transfer.name);
  out.raw(",\"pieces\":[");
  for (std::size_t i = 0; i < transfer.pieces.size(); ++i) {
    if (i > 0) out.raw(',');
    put_piece(out, transfer.pieces[i]);
  }
  out.raw("]}");
}

void put_program(json::Writer& out, const TileProgram& program) {
  out.raw("{\"logical_tile\":");
  out.number(program.logical_tile);
  out.raw(",\"physical_tile\":");
  if (program.physical_tile) {
    out.number(*program.physical_tile);
  } else {
    out.raw("null");
  }
  // The size a compiler budgets tile memory by, beside the words.
  out.raw(",\"word_count\":");
  out.number(program.words.size());
  out.raw(",\"words\":");
  put_numbers(out, program.words);
  out.raw('}');
}

void put_composed(json::Writer& out, const ComposedExchange& exchange) {
  out.raw("{\"horizon\":");
  out.number(exchange.horizon);
  out.raw(",\"lower_bound\":");
  out.number(exchange.lower_bound);
  out.raw(exchange.optimal ? ",\"optimal\":true" : ",\"optimal\":false");
  out.raw(",\"transfers\":[");
  for (std::size_t i = 0; i < exchange.transfers.size(); ++i) {
    if (i > 0) out.raw(',');
    put_transfer(out, exchange.transfers[i]);
  }
  out.raw("],\"programs\":[");
  for (std::size_t i = 0; i < exchange.programs.size(); ++i) {
    if (i > 0) out.raw(',');
    put_program(out, exchange.programs[i]);
  }
  out.raw("]}");
}

// Reads the composed document's own records; its programs go through the
// programs document's reader.
class ComposedReader {
 public:
  ComposedReader(std::string_view text, const ReadOptions& options) : in_(text, options.progress), lists_(in_) {}

  std::expected<ComposedExchange, DocumentError> read();

 private:
  bool read_member(std::string_view key, std::size_t at);
  bool read_transfers();
  bool read_transfer(std::size_t index, ComposedTransfer& transfer);
  bool read_piece(const std::string& where, ComposedPiece& piece);
  bool read_u32(const std::string& where, std::uint32_t& out);
  bool expect_array(const std::string& where);
  DocumentError failure() const {
    if (auto error = lists_.error()) return std::move(*error);
    return {.message = "the document is not a composed exchange"};
  }

  json::Reader in_;
  documents::ProgramListReader lists_;
  ComposedExchange composed_;
  unsigned seen_ = 0;
};

constexpr std::string_view TOP_KEYS[] = {"horizon", "lower_bound", "optimal", "transfers", "programs"};

std::expected<ComposedExchange, DocumentError> ComposedReader::read() {
  if (in_.peek() != json::Kind::Object) {
    if (!in_.failed()) lists_.fail("the document is not a JSON object", in_.offset());
    return std::unexpected(failure());
  }
  in_.enter_object();
  std::string_view key;
  while (in_.next_key(key)) {
    if (!read_member(key, in_.offset())) return std::unexpected(failure());
  }
  if (!in_.finish()) return std::unexpected(failure());
  for (const std::size_t required : {std::size_t{0}, std::size_t{3}, std::size_t{4}}) {
    if ((seen_ & (1u << required)) == 0) {
      lists_.fail("key \"" + std::string(TOP_KEYS[required]) + "\": the key is missing", in_.offset());
      return std::unexpected(failure());
    }
  }
  return std::move(composed_);
}

bool ComposedReader::read_member(std::string_view key, std::size_t at) {
  const auto found = std::ranges::find(TOP_KEYS, key);
  const std::string where = "key \"" + std::string(key) + "\"";
  if (found == std::end(TOP_KEYS)) return in_.skip();
  const auto index = static_cast<std::size_t>(found - std::begin(TOP_KEYS));
  if ((seen_ & (1u << index)) != 0) return lists_.fail(where + ": the key appears twice", at);
  seen_ |= 1u << index;
  switch (index) {
    case 0: return read_u32(where, composed_.horizon);
    case 1: return read_u32(where, composed_.lower_bound);
    case 2: {
      if (in_.peek() != json::Kind::Boolean) {
        return in_.failed() ? false : lists_.fail(where + ": expected true or false", at);
      }
      return in_.boolean(composed_.optimal);
    }
    case 3: return read_transfers();
    default: return lists_.read_list("programs", composed_.programs);
  }
}

bool ComposedReader::read_u32(const std::string& where, std::uint32_t& out) {
  const std::size_t at = in_.offset();
  auto value = documents::read_unsigned(in_, 32);
  if (in_.failed()) return false;
  if (!value) return lists_.fail(where + ": " + value.error(), at);
  out = static_cast<std::uint32_t>(*value);
  return true;
}

bool ComposedReader::expect_array(const std::string& where) {
  const json::Kind kind = in_.peek();
  if (kind == json::Kind::Array) return in_.enter_array();
  if (in_.failed()) return false;
  return lists_.fail(where + ": expected an array, got " + std::string(json::kind_name(kind)), in_.offset());
}

bool ComposedReader::read_transfers() {
  if (!expect_array("key \"transfers\"")) return false;
  while (in_.next_element()) {
    const std::size_t index = composed_.transfers.size();
    if (!read_transfer(index, composed_.transfers.emplace_back())) return false;
  }
  return !in_.failed();
}

bool ComposedReader::read_transfer(std::size_t index, ComposedTransfer& transfer) {
  const std::string where = "transfers[" + std::to_string(index) + "]";
  if (in_.peek() != json::Kind::Object) return in_.failed() ? false : lists_.fail(where + ": expected an object", in_.offset());
  in_.enter_object();
  bool named = false;
  bool pieces = false;
  std::string_view key;
  while (in_.next_key(key)) {
    const std::size_t at = in_.offset();
    const std::string at_key = where + ", key \"" + std::string(key) + "\"";
    if (key == "name" && !named) {
      named = true;
      std::string_view name;
      if (in_.peek() != json::Kind::String) return in_.failed() ? false : lists_.fail(at_key + ": expected a string", at);
      if (!in_.string(name)) return false;
      transfer.name.assign(name);
    } else if (key == "pieces" && !pieces) {
      pieces = true;
      if (!expect_array(at_key)) return false;
      while (in_.next_element()) {
        const std::string piece = where + ", piece " + std::to_string(transfer.pieces.size());
        if (!read_piece(piece, transfer.pieces.emplace_back())) return false;
      }
      if (in_.failed()) return false;
    } else if (key == "name" || key == "pieces") {
      return lists_.fail(at_key + ": the key appears twice", at);
    } else if (!in_.skip()) {
      return false;
    }
  }
  if (in_.failed()) return false;
  if (!named || !pieces) {
    return lists_.fail(where + ", key \"" + (named ? "pieces" : "name") + "\": the key is missing", in_.offset());
  }
  return true;
}

bool ComposedReader::read_piece(const std::string& where, ComposedPiece& piece) {
  if (in_.peek() != json::Kind::Object) return in_.failed() ? false : lists_.fail(where + ": expected an object", in_.offset());
  in_.enter_object();
  static constexpr std::string_view keys[] = {"start_cycle", "words", "source", "destination", "receive_cycles"};
  std::uint32_t* const fields[] = {&piece.start_cycle, &piece.words, &piece.source, &piece.destination};
  unsigned seen = 0;
  std::string_view key;
  while (in_.next_key(key)) {
    const std::size_t at = in_.offset();
    const auto found = std::ranges::find(keys, key);
    const std::string at_key = where + ", key \"" + std::string(key) + "\"";
    if (found == std::end(keys)) {
      if (!in_.skip()) return false;
      continue;
    }
    const auto index = static_cast<std::size_t>(found - std::begin(keys));
    if ((seen & (1u << index)) != 0) return lists_.fail(at_key + ": the key appears twice", at);
    seen |= 1u << index;
    if (index < 4) {
      if (!read_u32(at_key, *fields[index])) return false;
      continue;
    }
    if (!expect_array(at_key)) return false;
    while (in_.next_element()) {
      if (!read_u32(at_key, piece.receive_cycles.emplace_back())) return false;
    }
    if (in_.failed()) return false;
  }
  if (in_.failed()) return false;
  for (std::size_t i = 0; i < std::size(keys); ++i) {
    if ((seen & (1u << i)) == 0) {
      return lists_.fail(where + ", key \"" + std::string(keys[i]) + "\": the key is missing", in_.offset());
    }
  }
  return true;
}

}  // namespace

std::string write_composed_json(const ComposedExchange& exchange) {
  json::Writer out;
  put_composed(out, exchange);
  return out.take();
}

bool write_composed_json(const ComposedExchange& exchange, std::ostream& stream) {
  json::Writer out(stream);
  put_composed(out, exchange);
  return out.flush();
}

std::expected<ComposedExchange, DocumentError> read_composed_json(std::string_view text, const ReadOptions& options) {
  return ComposedReader(text, options).read();
}

}  // namespace velquor
