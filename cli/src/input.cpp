#include "input.hpp"

#include <algorithm>
#include <array>
#include <fstream>
#include <iostream>

namespace velquor::cli {

namespace {

// Reads in chunks: a document may be hundreds of megabytes.
std::optional<std::string> read_all(std::istream& in) {
  std::string text;
  std::array<char, 1 << 16> chunk{};
  while (in.read(chunk.data(), chunk.size()) || in.gcount() > 0) {
    text.append(chunk.data(), static_cast<std::size_t>(in.gcount()));
  }
  if (in.bad()) return std::nullopt;
  return text;
}

}  // namespace

std::optional<std::string> read_input(const std::string& file) {
  if (file.empty() || file == "-") return read_all(std::cin);
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  return read_all(in);
}

std::size_t json_nesting_depth(std::string_view text) noexcept {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

}  // namespace velquor::cli
