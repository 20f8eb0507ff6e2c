/*
 * Turns a JSON value or a bare text into a range-checked unsigned integer, or into a message
 * saying why it is none. The readers look at the kind of the next value first: JSON numbers go
 * through one shared check, while strings are parsed here, by different rules for counts and for
 * words. A value of another kind is skipped before it is refused, so the reader then stands behind
 * it.
 */
#include "numbers.hpp"

#include "json/writer.hpp"

#include <charconv>
#include <system_error>

namespace velquor::documents {

namespace {

std::string does_not_fit(std::string_view shown, unsigned bits) {
  return std::string(shown) + " does not fit " + std::to_string(bits) + " bits";
}

std::expected<std::uint64_t, std::string> from_json_number(const json::Number& number, unsigned bits) {
  // Shifting a 64-bit value by 64 is undefined, so full width is a case of its own. For 16 bits
  // the limit is 65535.
  const std::uint64_t max = bits >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
  // The sign is tested on the text, so -0 is refused as well.
  if (!number.integer || number.text.front() == '-') return std::unexpected(std::string(number.text) + " is not an unsigned integer");
  if (!number.whole || number.value > max) return std::unexpected(does_not_fit(number.text, bits));
  return number.value;
}

std::expected<std::uint64_t, std::string> from_text(std::string_view text, unsigned bits) {
  const std::uint64_t max = bits >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
  std::string_view digits = text;
  int base = 10;
  if (digits.size() >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    digits.remove_prefix(2);
    base = 16;
  }
  std::uint64_t value = 0;
  // On overflow from_chars still moves `end` past all the digits. The syntax test can therefore
  // come first: twenty-five nines do not fit, but the same digits followed by a letter are not a
  // number.
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  if (digits.empty() || end != digits.data() + digits.size() ||
      (error != std::errc{} && error != std::errc::result_out_of_range)) {
    return std::unexpected(json::quoted(text) + " is not a number (decimal, or hexadecimal after 0x)");
  }
  if (error == std::errc::result_out_of_range || value > max) return std::unexpected(does_not_fit(json::quoted(text), bits));
  return value;
}

}  // namespace

std::expected<std::uint64_t, std::string> parse_unsigned(std::string_view text, unsigned bits) {
  return from_text(text, bits);
}

std::expected<std::uint64_t, std::string> read_unsigned(json::Reader& in, unsigned bits) {
  const json::Kind kind = in.peek();
  if (kind == json::Kind::Number) {
    json::Number number;
    if (!in.number(number)) return std::unexpected(std::string());
    return from_json_number(number, bits);
  }
  if (kind == json::Kind::String) {
    std::string_view text;
    if (!in.string(text)) return std::unexpected(std::string());
    return from_text(text, bits);
  }
  // An empty message leaves the telling to the reader's own error.
  if (kind == json::Kind::Invalid || !in.skip()) return std::unexpected(std::string());
  return std::unexpected("expected a number, got " + std::string(json::kind_name(kind)));
}

std::expected<std::uint32_t, std::string> read_word(json::Reader& in) {
  const json::Kind kind = in.peek();
  if (kind != json::Kind::String) {
    if (kind == json::Kind::Invalid) return std::unexpected(std::string());
    if (kind != json::Kind::Number) {
      if (!in.skip()) return std::unexpected(std::string());
      return std::unexpected("expected a word, got " + std::string(json::kind_name(kind)));
    }
    json::Number number;
    if (!in.number(number)) return std::unexpected(std::string());
    auto word = from_json_number(number, 32);
    if (!word) return std::unexpected(std::move(word.error()));
    return static_cast<std::uint32_t>(*word);
  }
  std::string_view text;
  if (!in.string(text)) return std::unexpected(std::string());
  // A string is hexadecimal here with or without 0x: "10" is sixteen, while the JSON number 10 is
  // ten.
  std::string_view digits = text;
  if (digits.size() >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits.remove_prefix(2);
  std::uint32_t word = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), word, 16);
  // Eight hex digits fill 32 bits exactly. The length is tested too, because leading zeros could
  // make a longer text fit.
  if (digits.empty() || digits.size() > 8 || error != std::errc{} || end != digits.data() + digits.size()) {
    return std::unexpected(json::quoted(text) + " is not a word (up to 8 hex digits)");
  }
  return word;
}

}  // namespace velquor::documents
