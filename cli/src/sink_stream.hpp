#pragma once

// An output stream whose bytes go to a function, a part at a time, so that
// a document of hundreds of megabytes can be hashed, compared with a file
// or written to two places as it is written, without being held whole.

#include <cstddef>
#include <functional>
#include <ostream>
#include <streambuf>
#include <string_view>
#include <vector>

namespace velquor::cli {

/// The function the bytes go to; false stops the stream (it fails).
using Sink = std::function<bool(std::string_view)>;

class SinkBuffer : public std::streambuf {
 public:
  explicit SinkBuffer(Sink sink) : sink_(std::move(sink)), buffer_(std::size_t{64} << 10) {
    setp(buffer_.data(), buffer_.data() + buffer_.size());
  }
  SinkBuffer(const SinkBuffer&) = delete;
  SinkBuffer& operator=(const SinkBuffer&) = delete;
  ~SinkBuffer() override = default;

 protected:
  int_type overflow(int_type c) override {
    if (!drain()) return traits_type::eof();
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
  }

  // A part as large as the buffer goes straight to the sink after what is
  // buffered: the writers hand over parts of a megabyte.
  std::streamsize xsputn(const char* text, std::streamsize count) override {
    if (count < static_cast<std::streamsize>(buffer_.size())) return std::streambuf::xsputn(text, count);
    if (!drain() || !sink_(std::string_view(text, static_cast<std::size_t>(count)))) return 0;
    return count;
  }

  int sync() override { return drain() ? 0 : -1; }

 private:
  bool drain() {
    const auto held = static_cast<std::size_t>(pptr() - pbase());
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    return held == 0 || sink_(std::string_view(buffer_.data(), held));
  }

  Sink sink_;
  std::vector<char> buffer_;  // on the heap: a stream may live on a thread's small stack
};

/// A stream over a `SinkBuffer`: `SinkStream out(sink); write(out);
/// out.flush();` hands every byte written to `sink`.
class SinkStream : public std::ostream {
 public:
  explicit SinkStream(Sink sink) : std::ostream(nullptr), buffer_(std::move(sink)) { rdbuf(&buffer_); }

 private:
  SinkBuffer buffer_;
};

}  // namespace velquor::cli
