#pragma once

// The text of the documents the tool's commands take: a file, mapped rather
// than copied (a description may be hundreds of megabytes), or standard
// input, read whole.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace velquor::cli {

class InputText {
 public:
  /// The text of `file`, or of standard input when `file` is empty or `-`.
  /// Error: `cannot read FILE`.
  static std::expected<InputText, std::string> open(const std::string& file);

  InputText(InputText&& other) noexcept;
  InputText& operator=(InputText&&) = delete;
  InputText(const InputText&) = delete;
  InputText& operator=(const InputText&) = delete;
  ~InputText();

  [[nodiscard]] std::string_view view() const { return mapped_ != nullptr ? std::string_view(mapped_, size_) : text_; }

 private:
  InputText() = default;

  std::string text_;
  char* mapped_ = nullptr;
  std::size_t size_ = 0;
};

/// The deepest nesting of arrays and objects in `text`, outside JSON strings.
[[nodiscard]] std::size_t json_nesting_depth(std::string_view text) noexcept;

}  // namespace velquor::cli
