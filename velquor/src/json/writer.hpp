#pragma once

// A JSON writer that streams: text goes into a buffer of a fixed size and on
// to the output stream whenever the buffer fills, so a document of hundreds
// of megabytes never stands whole in memory. Without a stream, the buffer
// grows and is the document. Numbers are formatted with to_chars: no locale,
// no allocation per value.

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

namespace velquor::json {

/// `text` as a JSON string, cut after `shown` bytes (at a whole character)
/// with `...` before the closing quote; for messages that quote the input.
std::string quoted(std::string_view text, std::size_t shown = 60);

/// Length of the valid UTF-8 sequence at the start of `text` (no overlong
/// form, no surrogate, nothing past U+10FFFF), or 0.
std::size_t utf8_length(std::string_view text);

class Writer {
 public:
  /// Writes into a string, taken with `take`.
  Writer() = default;
  /// Writes to `out`, through a buffer; `flush` at the end.
  explicit Writer(std::ostream& out);

  void raw(std::string_view text) {
    buffer_.append(text);
    spill();
  }
  void raw(char c) {
    buffer_.push_back(c);
    spill();
  }
  void number(std::uint64_t value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    buffer_.append(digits, static_cast<std::size_t>(end - digits));
    spill();
  }
  void string(std::string_view text);

  // Structure, with the commas kept: `open('{')`, `key("a")`, a value, ...
  void open(char bracket) {
    separate();
    raw(bracket);
    first_ = true;
  }
  void close(char bracket) {
    raw(bracket);
    first_ = false;
  }
  void key(std::string_view name) {
    separate();
    string(name);
    raw(':');
    first_ = true;
  }
  void value(std::uint64_t v) {
    separate();
    number(v);
  }
  void value(bool flag) {
    separate();
    raw(flag ? "true" : "false");
  }
  void value(std::string_view text) {
    separate();
    string(text);
  }
  void null() {
    separate();
    raw("null");
  }
  template <class T>
  void field(std::string_view name, const T& v) {
    key(name);
    value(v);
  }

  /// Sends what is buffered to the stream; false when the stream failed.
  bool flush();
  /// The document written, when writing into a string.
  std::string take() { return std::move(buffer_); }

 private:
  static constexpr std::size_t BUFFER = std::size_t{1} << 16;

  void separate() {
    if (!first_) raw(',');
    first_ = false;
  }
  void spill() {
    if (out_ != nullptr && buffer_.size() >= BUFFER) flush();
  }

  std::ostream* out_ = nullptr;
  std::string buffer_;
  bool first_ = true;
};

}  // namespace velquor::json
