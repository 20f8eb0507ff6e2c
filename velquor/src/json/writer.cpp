#include "writer.hpp"

#include <ostream>

namespace velquor::json {

namespace {

void escape(std::string& out, std::string_view text) {
  constexpr char hex[] = "0123456789abcdef";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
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

std::string quoted(std::string_view text, std::size_t shown) {
  std::string out = "\"";
  if (text.size() <= shown) {
    escape(out, text);
  } else {
    std::size_t cut = shown;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    escape(out, text.substr(0, cut));
    out += "...";
  }
  out += '"';
  return out;
}

Writer::Writer(std::ostream& out) : out_(&out) { buffer_.reserve(BUFFER + 64); }

void Writer::string(std::string_view text) {
  buffer_ += '"';
  escape(buffer_, text);
  buffer_ += '"';
  spill();
}

bool Writer::flush() {
  if (out_ == nullptr) return true;
  out_->write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
  buffer_.clear();
  return static_cast<bool>(*out_);
}

}  // namespace velquor::json
