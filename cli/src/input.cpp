#include "input.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velquor::cli {

namespace {

// A file opened for reading, closed on every way out; `error` is why it
// could not be opened (a directory counts as such), else 0.
class OpenFile {
 public:
  explicit OpenFile(const std::string& file) : fd_(::open(file.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (fd_ < 0 || ::fstat(fd_, &status_) != 0) {
      error_ = errno;
    } else if (S_ISDIR(status_.st_mode)) {
      error_ = EISDIR;
    }
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  [[nodiscard]] int fd() const { return fd_; }
  [[nodiscard]] int error() const { return error_; }
  /// The size of a regular file; 0 for a pipe or a device.
  [[nodiscard]] std::size_t size() const {
    return S_ISREG(status_.st_mode) ? static_cast<std::size_t>(status_.st_size) : 0;
  }

 private:
  int fd_;
  int error_ = 0;
  struct stat status_ {};
};

// Reads `fd` to its end onto `text`, in blocks of 1 MiB beyond the `expected`
// size (a regular file's, so that it is read in one call). Returns 0, or the
// error number.
int read_all(int fd, std::size_t expected, std::string& text) {
  constexpr std::size_t BLOCK = std::size_t{1} << 20;
  std::size_t size = 0;
  for (;;) {
    if (text.size() - size < BLOCK / 16) {
      text.resize_and_overwrite(std::max(expected, size) + BLOCK, [](char*, std::size_t n) { return n; });
    }
    const ssize_t got = ::read(fd, text.data() + size, text.size() - size);
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (got == 0) break;
    size += static_cast<std::size_t>(got);
  }
  text.resize(size);
  return 0;
}

// Why a call failed, as a clause: "no such file or directory".
std::string reason(int error) {
  std::string why = error == EISDIR ? std::string("it is a directory") : std::generic_category().message(error);
  if (!why.empty()) why[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(why[0])));
  return why;
}

}  // namespace

std::string cannot_read(const std::string& file, int error) {
  return error == 0 ? "cannot read " + file : "cannot read " + file + ": " + reason(error);
}

std::string cannot_write(const std::string& file, int error) {
  return error == 0 ? "cannot write " + file : "cannot write " + file + ": " + reason(error);
}

std::expected<void, std::string> check_readable(const std::string& file) {
  const OpenFile opened(file);
  if (opened.error() != 0) return std::unexpected(cannot_read(file, opened.error()));
  return {};
}

std::expected<InputText, std::string> InputText::open(const std::string& file) {
  InputText input;
  if (file.empty() || file == "-") {
    if (const int error = read_all(STDIN_FILENO, 0, input.text_); error != 0) {
      return std::unexpected(cannot_read("standard input", error));
    }
    return input;
  }
  const OpenFile opened(file);
  if (opened.error() != 0) return std::unexpected(cannot_read(file, opened.error()));
  if (const int error = read_all(opened.fd(), opened.size(), input.text_); error != 0) {
    return std::unexpected(cannot_read(file, error));
  }
  return input;
}

std::string input_name(const std::string& file) {
  return file.empty() || file == "-" ? std::string("standard input") : file;
}

std::string unreadable(const std::string& file, std::string_view message) {
  constexpr std::string_view SUBJECT = "the description: ";
  if (message.starts_with(SUBJECT)) message.remove_prefix(SUBJECT.size());
  return input_name(file) + ": " + std::string(message);
}

std::string listing_hint(std::string_view text) {
  for (const std::string_view command : {"compose", "p2p", "multicast"}) {
    if (text.starts_with(command) && text.substr(command.size()).starts_with(": ")) {
      return "; this is the text listing of velquor " + std::string(command) + ": give it --format json";
    }
  }
  return {};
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
