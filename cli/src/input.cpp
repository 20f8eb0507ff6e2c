#include "input.hpp"

#include <algorithm>
#include <array>
#include <fstream>
#include <iostream>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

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

std::expected<InputText, std::string> InputText::open(const std::string& file) {
  InputText input;
  const std::string shown = file.empty() || file == "-" ? std::string("standard input") : file;
  if (file.empty() || file == "-") {
    auto text = read_all(std::cin);
    if (!text) return std::unexpected("cannot read " + shown);
    input.text_ = std::move(*text);
    return input;
  }
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected("cannot read " + shown);
  struct stat status {};
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
    const auto size = static_cast<std::size_t>(status.st_size);
    // Populated at once: one pass over the page cache rather than a fault
    // per page as the reader moves on.
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (mapped != MAP_FAILED) {
      ::madvise(mapped, size, MADV_SEQUENTIAL);
      ::close(fd);
      input.mapped_ = static_cast<char*>(mapped);
      input.size_ = size;
      return input;
    }
  }
  ::close(fd);
  std::ifstream in(file, std::ios::binary);
  auto text = in ? read_all(in) : std::nullopt;
  if (!text) return std::unexpected("cannot read " + shown);
  input.text_ = std::move(*text);
  return input;
}

InputText::InputText(InputText&& other) noexcept
    : text_(std::move(other.text_)), mapped_(std::exchange(other.mapped_, nullptr)), size_(other.size_) {}

InputText::~InputText() {
  if (mapped_ != nullptr) ::munmap(mapped_, size_);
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
