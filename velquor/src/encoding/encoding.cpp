/*
 * Writes errors as text: the name of the kind, followed in parentheses by its number or quoted
 * message where the kind carries one. The description checks put this text at the end of their
 * messages.
 */
#include <velquor/encoding.hpp>

#include <array>
#include <ostream>

namespace velquor {
namespace {

// Indexed by the enumerator's numeric value, so the names must stay in the order of ErrorKind.
constexpr std::array<std::string_view, 7> KIND_NAMES{"Tile",     "DuplicateTile", "Count",     "ReceiverSet",
                                                     "Schedule", "Address",       "HostPacket"};

// Writes `text` between double quotes, escaping as a string literal would.
void write_quoted(std::ostream& out, std::string_view text) {
  constexpr std::string_view HEX = "0123456789abcdef";
  out << '"';
  for (const char c : text) {
    switch (c) {
      case '"': out << "\\\""; break;
      case '\\': out << "\\\\"; break;
      case '\n': out << "\\n"; break;
      case '\r': out << "\\r"; break;
      case '\t': out << "\\t"; break;
      default: {
        // Compared as unsigned, since a signed char from 0x80 up would be negative and count as a
        // control character. Such bytes pass unchanged, while 0x1B becomes \x1b.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
          out << "\\x" << HEX[byte >> 4] << HEX[byte & 0xF];
        } else {
          out << c;
        }
      }
    }
  }
  out << '"';
}

}  // namespace

std::ostream& operator<<(std::ostream& out, ErrorKind kind) {
  return out << KIND_NAMES[static_cast<std::size_t>(kind)];
}

std::ostream& operator<<(std::ostream& out, const ExchangeError& error) {
  out << error.kind();
  switch (error.kind()) {
    case ErrorKind::Tile:
    case ErrorKind::Count:
    case ErrorKind::Address: return out << '(' << error.value() << ')';
    case ErrorKind::Schedule:
      out << '(';
      write_quoted(out, error.message());
      return out << ')';
    case ErrorKind::DuplicateTile:
    case ErrorKind::ReceiverSet:
    case ErrorKind::HostPacket: break;
  }
  return out;
}

}  // namespace velquor
