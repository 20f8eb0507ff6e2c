#pragma once

// The numbers of the documents: counts, tiles, addresses and words, written
// as JSON integers or as strings (decimal, or hexadecimal after `0x`).

#include "json/reader.hpp"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace velquor::documents {

/// Reads the next value as an unsigned number of at most `bits` bits. Error: why
/// it is not one (`65536 does not fit 16 bits`), or empty on a syntax error
/// (the reader's error says it).
std::expected<std::uint64_t, std::string> read_unsigned(json::Reader& in, unsigned bits);

/// `text` as an unsigned number of at most `bits` bits, in decimal or
/// hexadecimal after `0x`. Error: why it is not one.
std::expected<std::uint64_t, std::string> parse_unsigned(std::string_view text, unsigned bits);

/// The next value as a 32-bit word: a JSON integer, or up to eight hex
/// digits with or without `0x`.
std::expected<std::uint32_t, std::string> read_word(json::Reader& in);

}  // namespace velquor::documents
