#pragma once

// Numbers as users write them: decimal, or hexadecimal after "0x". A leading
// zero is just a zero (010 is ten). The whole text must be the number, and the
// value must fit the target type; nothing is truncated.

#include <cstdint>
#include <expected>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace velquor::cli {

/// The parts joined into one string.
[[nodiscard]] std::string concat(std::initializer_list<std::string_view> parts);
/// User text in single quotes for a message, cut short so that a huge
/// argument still gives a one-line reason.
[[nodiscard]] std::string quote_text(std::string_view text);

/// The value of `text` if it is a number that fits 16 bits, else a one-line reason.
[[nodiscard]] std::expected<std::uint16_t, std::string> parse_u16(std::string_view text);
/// The value of `text` if it is a number that fits 32 bits, else a one-line reason.
[[nodiscard]] std::expected<std::uint32_t, std::string> parse_u32(std::string_view text);
/// The value of `text` if it is a number that fits 64 bits, else a one-line reason.
[[nodiscard]] std::expected<std::uint64_t, std::string> parse_u64(std::string_view text);

/// The value of an instruction word written as text: hexadecimal, with or
/// without 0x, unless `decimal` (then as `parse_u32`). Else a one-line reason.
[[nodiscard]] std::expected<std::uint32_t, std::string> parse_word(std::string_view text, bool decimal);

}  // namespace velquor::cli
