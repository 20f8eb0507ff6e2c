/*
 * Turns user text into unsigned integers, or into a one-line reason that quotes the text. The
 * parse_u16, parse_u32 and parse_u64 wrappers share one template that reads into 64 bits first and
 * then checks the target's range; parse_word joins them for decimal words and otherwise reads base
 * 16 itself.
 */
#include "numbers.hpp"

#include <charconv>
#include <limits>
#include <system_error>

namespace velquor::cli {

std::string concat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (const std::string_view part : parts) out += part;
  return out;
}

// A text of 40 bytes is quoted whole; one of 41 shows its first 40 and then "...".
std::string quote_text(std::string_view text) {
  constexpr std::size_t shown = 40;
  return concat({"'", text.substr(0, shown), text.size() > shown ? "...'" : "'"});
}

namespace {

template <class T>
std::expected<T, std::string> parse_unsigned(std::string_view text) {
  std::string_view digits = text;
  int base = 10;
  if (digits.size() >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    digits.remove_prefix(2);
    base = 16;
  }
  // from_chars takes no sign, space or prefix, and finds no number in an
  // empty digit string.
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  // An overflow passes this test on purpose: from_chars still moves end past all the digits, so
  // digits followed by other characters are refused here as no number, and a clean but huge number
  // gets the range message below.
  if (digits.empty() || (error != std::errc{} && error != std::errc::result_out_of_range) ||
      end != digits.data() + digits.size()) {
    return std::unexpected(quote_text(text) + " is not a number (decimal, or hexadecimal after 0x)");
  }
  constexpr auto max = std::numeric_limits<T>::max();
  // On overflow from_chars leaves value at 0, so the error must be tested as well as the value.
  // For 16 bits, 70000 parses well and fails here against 65535.
  if (error == std::errc::result_out_of_range || value > max) {
    return std::unexpected(concat({quote_text(text), " is out of range (0 to ", std::to_string(max), ")"}));
  }
  return static_cast<T>(value);
}

}  // namespace

std::expected<std::uint16_t, std::string> parse_u16(std::string_view text) {
  return parse_unsigned<std::uint16_t>(text);
}

std::expected<std::uint32_t, std::string> parse_u32(std::string_view text) {
  return parse_unsigned<std::uint32_t>(text);
}

std::expected<std::uint64_t, std::string> parse_u64(std::string_view text) {
  return parse_unsigned<std::uint64_t>(text);
}

// The same text differs by mode: "10" is 16 here, but 10 with decimal set.
std::expected<std::uint32_t, std::string> parse_word(std::string_view text, bool decimal) {
  if (decimal) return parse_u32(text);
  std::string_view digits = text;
  if (digits.size() >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits.remove_prefix(2);
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
  if (digits.empty() || (error != std::errc{} && error != std::errc::result_out_of_range) ||
      end != digits.data() + digits.size()) {
    return std::unexpected(quote_text(text) + " is not a hexadecimal word (use --decimal for decimal words)");
  }
  if (error == std::errc::result_out_of_range || value > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(quote_text(text) + " does not fit 32 bits (8 hexadecimal digits)");
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace velquor::cli
