/*
 * Walks JSON text with one forward cursor, `pos_`, checking the syntax as the caller asks for
 * values. `depth_` indexes two sets of flags, which say whether a comma is due at a level and
 * which bracket opened it. A caller enters a container, reads one value each time `next_key` or
 * `next_element` returns true, and ends with `finish`. The first failure sets `failed_`, after
 * which the reading calls return at once, so errors may be checked late. Strings come back as
 * views, so the text has to outlive the reader.
 */
#include "reader.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace velquor::json {

namespace {

// Progress is told once per this many bytes: often enough for a person to
// see it move, rare enough to cost nothing.
constexpr std::size_t REPORT_EVERY = std::size_t{8} << 20;

// JSON allows just these four; `std::isspace` also takes vertical tab and form feed, and depends
// on the locale.
bool is_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The -1 for other characters is how `read_escape` notices a bad hex digit.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// `read_escape` has refused lone surrogates before calling this, and a joined pair ends at
// 0x10FFFF at most, so four bytes are enough. For 0x20AC the third branch appends 0xE2, 0x82,
// 0xAC.
void append_utf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

}  // namespace

std::string_view kind_name(Kind kind) {
  switch (kind) {
    case Kind::Object: return "object";
    case Kind::Array: return "array";
    case Kind::String: return "string";
    case Kind::Number: return "number";
    case Kind::Boolean: return "boolean";
    case Kind::Null: return "null";
    case Kind::Invalid: break;
  }
  return "nothing";
}

Reader::Reader(std::string_view text, ReadProgress progress)
    : text_(text), progress_(std::move(progress)), next_report_(REPORT_EVERY) {
  // A byte order mark some editors write before UTF-8 text.
  if (text_.starts_with("\xEF\xBB\xBF")) pos_ = 3;
}

Place Reader::place_of(std::size_t offset) const {
  offset = std::min(offset, text_.size());
  Place place;
  const std::string_view before = text_.substr(0, offset);
  place.line += static_cast<std::size_t>(std::ranges::count(before, '\n'));
  const std::size_t line_start = before.rfind('\n');
  place.column = line_start == std::string_view::npos ? offset + 1 : offset - line_start;
  return place;
}

void Reader::skip_space() {
  while (pos_ < text_.size() && is_space(text_[pos_])) ++pos_;
}

std::string Reader::found() const {
  if (pos_ >= text_.size()) return "the end of the document";
  const auto c = static_cast<unsigned char>(text_[pos_]);
  if (c >= 0x20 && c < 0x7F) return std::string("'") + static_cast<char>(c) + "'";
  constexpr char digits[] = "0123456789ABCDEF";
  return std::string("byte 0x") + digits[c >> 4] + digits[c & 0xF];
}

// Keeps the first error only: a later call changes neither the message nor `mark_`. The result is
// false either way, so a failing method can return it directly.
bool Reader::fail_at(std::size_t offset, std::string message) {
  if (failed_) return false;
  failed_ = true;
  mark_ = offset;
  const Place at = place_of(offset);
  error_ = "line " + std::to_string(at.line) + ", column " + std::to_string(at.column) + ": " + std::move(message);
  return false;
}

// Both the position and the "found" part come from `pos_`, so a caller must leave it on the
// offending byte.
bool Reader::fail(std::string_view expected) {
  return fail_at(pos_, "expected " + std::string(expected) + ", found " + found());
}

bool Reader::expect(char c, std::string_view what) {
  skip_space();
  if (pos_ < text_.size() && text_[pos_] == c) {
    ++pos_;
    return true;
  }
  return fail(what);
}

// Consumes white space but not the value, so it can be repeated. One byte decides the kind: "tru"
// is reported as a boolean here and refused later by `boolean`.
Kind Reader::peek() {
  if (failed_) return Kind::Invalid;
  skip_space();
  mark_ = pos_;
  if (pos_ >= text_.size()) {
    fail("a value");
    return Kind::Invalid;
  }
  switch (text_[pos_]) {
    case '{': return Kind::Object;
    case '[': return Kind::Array;
    case '"': return Kind::String;
    case 't':
    case 'f': return Kind::Boolean;
    case 'n': return Kind::Null;
    default: break;
  }
  if (text_[pos_] == '-' || is_digit(text_[pos_])) return Kind::Number;
  fail("a value");
  return Kind::Invalid;
}

bool Reader::open(bool object) {
  if (failed_) return false;
  skip_space();
  if (pos_ >= text_.size() || text_[pos_] != (object ? '{' : '[')) return fail(object ? "'{'" : "'['");
  // Levels run from 1 to MAX_DEPTH, with slot 0 for the top of the document; checking before the
  // increment keeps the index within the MAX_DEPTH + 1 flags.
  if (depth_ == MAX_DEPTH) {
    return fail_at(pos_, "the document nests deeper than " + std::to_string(MAX_DEPTH) + " levels");
  }
  ++pos_;
  ++depth_;
  first_[depth_] = true;
  object_[depth_] = object;
  return true;
}

bool Reader::enter_object() { return open(true); }
bool Reader::enter_array() { return open(false); }

// Must follow `enter_object` at the same level, with the previous member's value already read.
// False means either the end or an error, which `failed` tells apart.
bool Reader::next_key(std::string_view& key) {
  if (failed_) return false;
  skip_space();
  if (pos_ < text_.size() && text_[pos_] == '}') {
    ++pos_;
    --depth_;
    return false;
  }
  // The closing brace was tested before the comma, and a comma must be followed by a quote, so
  // `{"a":1,}` is refused.
  if (!first_[depth_]) {
    if (pos_ >= text_.size() || text_[pos_] != ',') return fail("',' or '}'");
    ++pos_;
    skip_space();
    if (pos_ >= text_.size() || text_[pos_] != '"') return fail("a key in quotes");
  } else if (pos_ >= text_.size() || text_[pos_] != '"') {
    return fail("a key in quotes or '}'");
  }
  first_[depth_] = false;
  // Keys have their own buffer, so a key's view stays valid while its string value is decoded into
  // the other one.
  if (!read_string(key_buffer_, key)) return false;
  return expect(':', "':'");
}

bool Reader::next_element() {
  if (failed_) return false;
  skip_space();
  if (pos_ < text_.size() && text_[pos_] == ']') {
    ++pos_;
    --depth_;
    return false;
  }
  if (!first_[depth_]) {
    if (pos_ >= text_.size() || text_[pos_] != ',') return fail("',' or ']'");
    // What follows the comma is not looked at: for `[1,]` this returns true, and reading the value
    // then fails on the bracket.
    ++pos_;
  }
  first_[depth_] = false;
  if (pos_ >= next_report_) report_progress();
  return true;
}

void Reader::report_progress() {
  // Counted from the current position, not from the old threshold, so one huge element leads to
  // one report rather than a burst.
  next_report_ = pos_ + REPORT_EVERY;
  if (progress_) progress_(pos_, text_.size());
}

bool Reader::string(std::string_view& out) {
  if (failed_) return false;
  skip_space();
  mark_ = pos_;
  if (pos_ >= text_.size() || text_[pos_] != '"') return fail("a string");
  return read_string(value_buffer_, out);
}

// At the opening quote. A string without escapes is viewed in place; one
// with escapes is decoded into `buffer`.
bool Reader::read_string(std::string& buffer, std::string_view& out) {
  // `start` lies just past the opening quote. The loop takes a run of plain ASCII at a time and
  // stops at whatever needs a closer look: a quote, a backslash, a control character or a
  // non-ASCII byte.
  const std::size_t start = ++pos_;
  bool copied = false;
  for (;;) {
    const std::size_t run = pos_;
    while (pos_ < text_.size()) {
      const auto c = static_cast<unsigned char>(text_[pos_]);
      if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
      ++pos_;
    }
    if (copied) buffer.append(text_.data() + run, pos_ - run);
    if (pos_ >= text_.size()) return fail("'\"' to close the string");
    const auto c = static_cast<unsigned char>(text_[pos_]);
    if (c == '"') break;
    if (c < 0x20) return fail("a character of a string (control characters are escaped)");
    if (c >= 0x80) {
      const std::size_t lead = pos_;
      if (!read_utf8()) return false;
      if (copied) buffer.append(text_.data() + lead, pos_ - lead);
      continue;
    }
    // At the first escape, everything read so far moves into the buffer; from then on each run and
    // each UTF-8 sequence is appended as well.
    if (!copied) {
      buffer.assign(text_.data() + start, pos_ - start);
      copied = true;
    }
    if (!read_escape(buffer)) return false;
  }
  out = copied ? std::string_view(buffer) : text_.substr(start, pos_ - start);
  ++pos_;
  return true;
}

// At a byte of 0x80 or more: one whole UTF-8 sequence, no overlong form,
// no surrogate, nothing past U+10FFFF.
bool Reader::read_utf8() {
  // Reads 0 past the end, which is no continuation byte, so a sequence cut short by the end of the
  // text fails the ordinary checks below.
  const auto at = [&](std::size_t i) {
    return pos_ + i < text_.size() ? static_cast<unsigned char>(text_[pos_ + i]) : 0u;
  };
  const unsigned lead = at(0);
  std::size_t length = 0;
  // The second byte's range does the finer checks: after 0xE0 or 0xF0 a low one would be overlong,
  // after 0xED a high one would be a surrogate, and after 0xF4 a high one would pass U+10FFFF.
  unsigned low = 0x80;
  unsigned high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return fail("UTF-8 text");
  }
  const unsigned second = at(1);
  if (second < low || second > high) return fail("UTF-8 text");
  for (std::size_t i = 2; i < length; ++i) {
    if ((at(i) & 0xC0) != 0x80) return fail("UTF-8 text");
  }
  pos_ += length;
  return true;
}

// At a backslash.
bool Reader::read_escape(std::string& buffer) {
  ++pos_;
  if (pos_ >= text_.size()) return fail("an escape");
  const char c = text_[pos_];
  // The index found here also selects from the string below, so the two must keep the same order:
  // 'n' is at 5 in both.
  const auto simple = std::string_view("\"\\/bfnrt").find(c);
  if (simple != std::string_view::npos) {
    buffer += "\"\\/\b\f\n\r\t"[simple];
    ++pos_;
    return true;
  }
  if (c != 'u') return fail("an escape (one of \\\" \\\\ \\/ \\b \\f \\n \\r \\t \\u)");
  // Expects `pos_` on the 'u' and moves past the four digits only on success, so a failure is
  // reported at the 'u'.
  const auto code_unit = [&](std::uint32_t& unit) {
    if (pos_ + 5 > text_.size()) return false;
    unit = 0;
    for (std::size_t i = 1; i <= 4; ++i) {
      const int digit = hex_value(text_[pos_ + i]);
      if (digit < 0) return false;
      unit = unit * 16 + static_cast<std::uint32_t>(digit);
    }
    pos_ += 5;
    return true;
  };
  std::uint32_t code = 0;
  if (!code_unit(code)) return fail("four hex digits after \\u");
  if (code >= 0xDC00 && code <= 0xDFFF) return fail("a high surrogate before a low one");
  if (code >= 0xD800 && code <= 0xDBFF) {
    std::uint32_t low = 0;
    if (pos_ + 1 >= text_.size() || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') {
      return fail("\\u and a low surrogate after a high one");
    }
    ++pos_;
    if (!code_unit(low) || low < 0xDC00 || low > 0xDFFF) return fail("a low surrogate after a high one");
    // Each half carries ten bits: 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
  }
  append_utf8(buffer, code);
  return true;
}

bool Reader::number(Number& out) {
  if (failed_) return false;
  skip_space();
  mark_ = pos_;
  const std::size_t start = pos_;
  const bool negative = pos_ < text_.size() && text_[pos_] == '-';
  if (negative) ++pos_;
  if (pos_ >= text_.size() || !is_digit(text_[pos_])) return fail("a digit");
  std::uint64_t value = 0;
  bool fits = true;
  // A leading zero stands alone. In "01" the number ends after the 0, and the 1 is refused by
  // whichever call comes next.
  if (text_[pos_] == '0') {
    ++pos_;
  } else {
    while (pos_ < text_.size() && is_digit(text_[pos_])) {
      const auto digit = static_cast<std::uint64_t>(text_[pos_] - '0');
      // Tests before multiplying. With value 1844674407370955161 a digit 5 still fits, while a 6
      // lowers the bound to 1844674407370955160 and clears `fits`. Scanning goes on, since the
      // number is valid JSON and its text is still returned.
      if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) fits = false;
      value = value * 10 + digit;
      ++pos_;
    }
  }
  bool integer = true;
  if (pos_ < text_.size() && text_[pos_] == '.') {
    integer = false;
    ++pos_;
    if (pos_ >= text_.size() || !is_digit(text_[pos_])) return fail("a digit after '.'");
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
  }
  if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    integer = false;
    ++pos_;
    if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    if (pos_ >= text_.size() || !is_digit(text_[pos_])) return fail("a digit in the exponent");
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
  }
  out = Number{.text = text_.substr(start, pos_ - start),
               .value = value,
               .whole = integer && !negative && fits,
               .integer = integer};
  return true;
}

// Needs `pos_` at or before the end of the text, as `substr` throws beyond it. A shorter remainder
// just compares unequal.
bool Reader::literal(std::string_view word) {
  if (text_.substr(pos_, word.size()) != word) return fail("a value");
  pos_ += word.size();
  return true;
}

bool Reader::boolean(bool& out) {
  if (failed_) return false;
  skip_space();
  mark_ = pos_;
  if (pos_ < text_.size() && text_[pos_] == 't') {
    // `out` is set before the word is checked, so it means something only when the call returns
    // true.
    out = true;
    return literal("true");
  }
  out = false;
  if (pos_ < text_.size() && text_[pos_] == 'f') return literal("false");
  return fail("true or false");
}

bool Reader::null() {
  if (failed_) return false;
  skip_space();
  mark_ = pos_;
  return literal("null");
}

// Returns once the depth is back where it started. For `[1,[2]]` from depth 0 it goes to 1, then
// 2, and the two closing brackets bring it back to 0. Nested keys with escapes reuse
// `key_buffer_`, which can overwrite a key view the caller still holds.
bool Reader::skip() {
  const std::size_t base = depth_;
  for (;;) {
    switch (peek()) {
      case Kind::Object:
        if (!enter_object()) return false;
        break;
      case Kind::Array:
        if (!enter_array()) return false;
        break;
      case Kind::String: {
        std::string_view ignored;
        if (!string(ignored)) return false;
        break;
      }
      case Kind::Number: {
        Number ignored;
        if (!number(ignored)) return false;
        break;
      }
      case Kind::Boolean: {
        bool ignored = false;
        if (!boolean(ignored)) return false;
        break;
      }
      case Kind::Null:
        if (!null()) return false;
        break;
      case Kind::Invalid: return false;
    }
    // Close what ended, up to the next value to read.
    for (;;) {
      if (depth_ == base) return true;
      std::string_view key;
      // False here is a container that closed, so the loop turns to its parent, unless `failed_`
      // says otherwise.
      const bool more = object_[depth_] ? next_key(key) : next_element();
      if (failed_) return false;
      if (more) break;
    }
  }
}

bool Reader::finish() {
  if (failed_) return false;
  skip_space();
  if (pos_ != text_.size()) return fail("the end of the document");
  if (progress_) progress_(pos_, text_.size());
  return true;
}

}  // namespace velquor::json
