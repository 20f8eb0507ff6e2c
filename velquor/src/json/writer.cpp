#include "writer.hpp"

#include <algorithm>
#include <ostream>

namespace velquor::json {

namespace {

// JSON text is UTF-8: a byte that starts no valid sequence (a name built in
// C++ from other bytes) is written as U+FFFD, so that what is written reads.
void escape(std::string& out, std::string_view text) {
  constexpr char hex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) {
      const std::size_t length = utf8_length(text.substr(i));
      if (length == 0) {
        // One replacement per bad byte: a lone 0xE2 0x82 at the end becomes two.
        out += "\xEF\xBF\xBD";
      } else {
        out += text.substr(i, length);
        // One less than the length, as the loop adds the last step.
        i += length - 1;
      }
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      const auto brief = std::string_view("\b\f\n\r\t").find(c);
      if (brief != std::string_view::npos) {
        out += '\\';
        out += "bfnrt"[brief];
        continue;
      }
      out += "\\u00";
      out += hex[byte >> 4];
      out += hex[byte & 0xF];
    } else {
      out += c;
    }
  }
}

}  // namespace

// `text` must not be empty, since the first byte is read unchecked.
std::size_t utf8_length(std::string_view text) {
  const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  std::uint32_t point = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, point = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, point = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, point = lead & 0x07u;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0u) != 0x80u) return 0;
    point = (point << 6) | (byte(i) & 0x3Fu);
  }
  // Two-byte overlong forms are already excluded, as leads start at 0xC2. 0xF4 0x90 0x80 0x80
  // decodes to 0x110000 and gives 0.
  const bool overlong = (length == 3 && point < 0x800) || (length == 4 && point < 0x10000);
  const bool surrogate = point >= 0xD800 && point <= 0xDFFF;
  return overlong || surrogate || point > 0x10FFFF ? 0 : length;
}

std::string quoted(std::string_view text, std::size_t shown) {
  std::string out = "\"";
  if (text.size() <= shown) {
    escape(out, text);
  } else {
    // `text[cut]` is the first byte left out; while it continues a character, the cut moves back.
    // With "aé" and `shown` 2, it goes from 2 to 1, leaving "a".
    std::size_t cut = shown;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    escape(out, text.substr(0, cut));
    out += "...";
  }
  out += '"';
  return out;
}

Writer::Writer(std::ostream& out) : out_(&out) { buffer_.resize(FIRST_BUFFER); }

void Writer::make_room(std::size_t size) {
  if (out_ != nullptr && buffer_.size() >= STREAM_BUFFER) {
    flush();
    if (buffer_.size() >= size) return;
  }
  buffer_.resize(std::max({buffer_.size() * 2, used_ + size, FIRST_BUFFER}));
}

void Writer::string(std::string_view text) {
  // Most strings need no escape: copied as they stand.
  const bool plain = std::ranges::all_of(text, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte < 0x80 && c != '"' && c != '\\';
  });
  raw('"');
  if (plain) {
    raw(text);
  } else {
    std::string escaped;
    escape(escaped, text);
    raw(escaped);
  }
  raw('"');
}

bool Writer::flush() {
  if (out_ == nullptr) return true;
  out_->write(buffer_.data(), static_cast<std::streamsize>(used_));
  used_ = 0;
  return static_cast<bool>(*out_);
}

}  // namespace velquor::json
