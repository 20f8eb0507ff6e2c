#pragma once

// Text the timeline writers share: escaping for each place a string of the
// input lands, and the compact encodings of the page's data block.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace velquor::detail {

/// `text` as valid UTF-8 without control characters (other than tab and
/// newline): each invalid sequence or control character becomes U+FFFD.
std::string valid_text(std::string_view text);

/// Appends `text` escaped for HTML or XML text and quoted attribute values.
void append_markup(std::string& out, std::string_view text);

/// `text` as a JSON string literal, quotes included, with `<`, `>` and `&`
/// escaped too, so that it can stand inside an HTML script element.
std::string json_string(std::string_view text);

/// Appends `value` as an unsigned LEB128 varint.
void append_varint(std::string& out, std::uint64_t value);

/// `bytes` in base64 (standard alphabet, padded).
std::string base64(std::string_view bytes);

/// The SHA-256 digest of `bytes`, in base64: the form a content security
/// policy's hash source takes.
std::string sha256_base64(std::string_view bytes);

}  // namespace velquor::detail
