/*
 * Turns a composed exchange into one line of JSON, built by appending to a single string.
 * write_composed_json opens the object and passes that string down through the put_ helpers, which
 * append their own text and return nothing. No helper writes a comma before or after itself: the
 * loops and the literal key texts supply them, so a new field needs its comma in its own literal.
 */
#include <velquor/exchange.hpp>

#include <charconv>
#include <cstdio>

namespace velquor {

namespace {

void put_number(std::string& out, std::uint64_t value) {
  // The largest 64-bit value, 18446744073709551615, has 20 digits, so the conversion always fits
  // and its error code is not looked at.
  char text[24];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  out.append(text, end);
}

void put_string(std::string& out, std::string_view text) {
  out += '"';
  for (const char c : text) {
    // JSON strings may not hold these two, or the control characters below 0x20, unescaped; every
    // other byte, UTF-8 included, is copied as it is.
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
      out += escaped;
    } else {
      out += c;
    }
  }
  out += '"';
}

template <class T>
void put_numbers(std::string& out, const std::vector<T>& values) {
  out += '[';
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ',';
    put_number(out, values[i]);
  }
  out += ']';
}

void put_piece(std::string& out, const ComposedPiece& piece) {
  out += "{\"start_cycle\":";
  put_number(out, piece.start_cycle);
  out += ",\"words\":";
  put_number(out, piece.words);
  out += ",\"source\":";
  put_number(out, piece.source);
  out += ",\"destination\":";
  put_number(out, piece.destination);
  out += ",\"receive_cycles\":";
  put_numbers(out, piece.receive_cycles);
  out += '}';
}

void put_transfer(std::string& out, const ComposedTransfer& transfer) {
  out += "{\"name\":";
  put_string(out, transfer.name);
  out += ",\"pieces\":[";
  for (std::size_t i = 0; i < transfer.pieces.size(); ++i) {
    if (i > 0) out += ',';
    put_piece(out, transfer.pieces[i]);
  }
  out += "]}";
}

void put_program(std::string& out, const TileProgram& program) {
  out += "{\"logical_tile\":";
  put_number(out, program.logical_tile);
  out += ",\"physical_tile\":";
  // An absent tile is written as null, so the key is there for each program.
  if (program.physical_tile) {
    put_number(out, *program.physical_tile);
  } else {
    out += "null";
  }
  out += ",\"words\":";
  put_numbers(out, program.words);
  out += '}';
}

}  // namespace

std::string write_composed_json(const ComposedExchange& exchange) {
  std::string out = "{\"horizon\":";
  put_number(out, exchange.horizon);
  out += ",\"lower_bound\":";
  put_number(out, exchange.lower_bound);
  out += exchange.optimal ? ",\"optimal\":true" : ",\"optimal\":false";
  out += ",\"transfers\":[";
  for (std::size_t i = 0; i < exchange.transfers.size(); ++i) {
    if (i > 0) out += ',';
    put_transfer(out, exchange.transfers[i]);
  }
  out += "],\"programs\":[";
  for (std::size_t i = 0; i < exchange.programs.size(); ++i) {
    if (i > 0) out += ',';
    put_program(out, exchange.programs[i]);
  }
  out += "]}";
  return out;
}

}  // namespace velquor
