#pragma once

// A pull reader of JSON text: the document readers walk their documents
// value by value and build their records as they go, so memory follows what
// they build, never the text, and time is linear in the text. Nesting is
// counted, not recursed. A syntax error stops the reader and says where (line
// and column) and what it expected.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace velquor::json {

/// Documents nested deeper than this are refused.
inline constexpr std::size_t MAX_DEPTH = 64;

/// What the next value is.
enum class Kind : std::uint8_t { Object, Array, String, Number, Boolean, Null, Invalid };

/// `object`, `array`, `string`, `number`, `boolean` or `null`.
std::string_view kind_name(Kind kind);

/// A number as written.
struct Number {
  std::string_view text;    ///< its text in the document
  std::uint64_t value = 0;  ///< its value, when `whole`
  bool whole = false;       ///< a non-negative integer (no fraction, no exponent) that fits 64 bits
  bool integer = false;     ///< no fraction and no exponent (it may be negative or past 64 bits)
};

/// A line and column of the text, both from 1; columns count bytes.
struct Place {
  std::size_t line = 1;
  std::size_t column = 1;
};

/// Called now and then as the reader moves on: bytes read, bytes in all.
using ReadProgress = std::function<void(std::size_t, std::size_t)>;

class Reader {
 public:
  explicit Reader(std::string_view text, ReadProgress progress = {});

  /// The kind of the next value; `Invalid` (and the error set) when no value starts there.
  Kind peek();
  /// Reads `{`; then `next_key` until it returns false.
  bool enter_object();
  /// True when a member follows, `key` its name and the reader at its value;
  /// false at the closing `}` (read) or on an error.
  bool next_key(std::string_view& key);
  /// Reads `[`; then `next_element` until it returns false.
  bool enter_array();
  /// True when an element follows; false at the closing `]` (read) or on an error.
  bool next_element();
  /// Reads a string; the view lives until the next string is read.
  bool string(std::string_view& out);
  bool number(Number& out);
  bool boolean(bool& out);
  bool null();
  /// Reads any value, checking it as it goes.
  bool skip();
  /// Checks that only white space follows.
  bool finish();

  [[nodiscard]] bool failed() const { return failed_; }
  /// `line L, column C: expected X, found Y`, or the nesting refusal.
  [[nodiscard]] const std::string& error() const { return error_; }
  /// Where the error, or the value last peeked at, starts.
  [[nodiscard]] Place place() const { return place_of(mark_); }
  [[nodiscard]] Place place_of(std::size_t offset) const;
  /// Offset of the next unread byte.
  [[nodiscard]] std::size_t offset() const { return pos_; }

 private:
  void skip_space();
  bool expect(char c, std::string_view what);
  bool fail(std::string_view expected);
  bool fail_at(std::size_t offset, std::string message);
  bool open(bool object);
  bool read_string(std::string& buffer, std::string_view& out);
  bool read_escape(std::string& buffer);
  bool read_utf8();
  bool literal(std::string_view word);
  std::string found() const;
  void report_progress();

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t mark_ = 0;
  std::size_t depth_ = 0;
  std::array<bool, MAX_DEPTH + 1> first_{};
  std::array<bool, MAX_DEPTH + 1> object_{};
  std::string key_buffer_;
  std::string value_buffer_;
  std::string error_;
  bool failed_ = false;
  ReadProgress progress_;
  std::size_t next_report_ = 0;
};

}  // namespace velquor::json
