// Pieces of the verifier's sentences.

#include "context.hpp"

#include <array>
#include <charconv>

namespace velquor::detail {

std::string hex(std::uint64_t value) {
  // A 64-bit value has at most 16 hex digits, so the conversion cannot run out of room.
  std::array<char, 24> digits{};
  const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value, 16).ptr;
  std::string out = "0x";
  for (const char* c = digits.data(); c != end; ++c) {
    // `to_chars` writes lower-case letters; the output uses upper case, as in 0x57FFC.
    out.push_back(*c >= 'a' ? static_cast<char>(*c - 'a' + 'A') : *c);
  }
  return out;
}

std::string number(std::uint64_t value) { return std::to_string(value); }

// Sizes are summed first so the result is allocated once. Parts may view temporaries such as
// `number(x)`, which live until the call's full expression ends.
std::string text(std::initializer_list<std::string_view> parts) {
  std::size_t size = 0;
  for (const std::string_view part : parts) size += part.size();
  std::string out;
  out.reserve(size);
  for (const std::string_view part : parts) out.append(part);
  return out;
}

std::string tile_text(std::uint16_t tile, std::uint16_t physical) {
  return text({"tile ", number(tile), " (physical ", number(physical), ")"});
}

std::string printable(std::string_view name) {
  constexpr std::string_view digits = "0123456789ABCDEF";
  std::string out;
  out.reserve(name.size());
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    // The backslash is escaped too, so an escape cannot be confused with the name's own
    // characters: a newline becomes \x0A and a backslash \x5C.
    if (byte >= 0x20 && byte < 0x7F && c != '\\') {
      out.push_back(c);
    } else {
      out.append({'\\', 'x', digits[byte >> 4], digits[byte & 0xF]});
    }
  }
  return out;
}

std::string words_text(std::uint64_t count) { return text({number(count), count == 1 ? " word" : " words"}); }

}  // namespace velquor::detail
