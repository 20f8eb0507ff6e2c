#pragma once

// A JSON writer that streams: text goes into a buffer of at most a megabyte and on
// to the output stream whenever the buffer fills, so a document of hundreds
// of megabytes never stands whole in memory. Without a stream, the buffer
// grows and is the document. Numbers are formatted with to_chars: no locale,
// no allocation per value.

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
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
    char* at = room(text.size());
    if (!text.empty()) std::memcpy(at, text.data(), text.size());
    used_ += text.size();
  }
  void raw(char c) {
    *room(1) = c;
    ++used_;
  }
  void number(std::uint64_t value) {
    char* at = room(DIGITS);
    used_ += static_cast<std::size_t>(std::to_chars(at, at + DIGITS, value).ptr - at);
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
  std::string take() {
    buffer_.resize(used_);
    used_ = 0;
    return std::move(buffer_);
  }

 private:
  // The buffer starts small and doubles; before a stream it is written out
  // once it holds a megabyte: a pipe takes a few large writes for a fraction
  // of the CPU that many small ones cost its writer, and a small document
  // never asks for the megabyte.
  static constexpr std::size_t FIRST_BUFFER = std::size_t{1} << 16;
  static constexpr std::size_t STREAM_BUFFER = std::size_t{1} << 20;
  static constexpr std::size_t DIGITS = 20;  // of the largest 64-bit number

  // Where `size` more bytes go: the buffer is written out to the stream,
  // or grows when there is none. `buffer_` is sized to its capacity and
  // `used_` says how much of it is text, so that a number is formatted in
  // place.
  char* room(std::size_t size) {
    if (buffer_.size() - used_ < size) make_room(size);
    return buffer_.data() + used_;
  }
  void make_room(std::size_t size);

  void separate() {
    if (!first_) raw(',');
    first_ = false;
  }

  std::ostream* out_ = nullptr;
  std::string buffer_;
  std::size_t used_ = 0;
  bool first_ = true;
};

}  // namespace velquor::json
