#pragma once

// The text of the documents the tool's commands take: a file or standard
// input, read whole. A file is read, not mapped: a file cut short while a
// command reads it then gives shorter text, which the reader refuses, where
// a mapping would end the process.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace velquor::cli {

class InputText {
 public:
  /// The text of `file`, or of standard input when `file` is empty or `-`.
  /// Error: `cannot read FILE: WHY` (no such file or directory, it is a
  /// directory, permission denied, ...).
  static std::expected<InputText, std::string> open(const std::string& file);

  [[nodiscard]] std::string_view view() const { return text_; }
  /// Gives the text's memory back; `view` is empty after.
  void release() { std::string().swap(text_); }

 private:
  std::string text_;
};

/// Whether `file` can be opened for reading as a file (not a directory).
/// Error: `cannot read FILE: WHY`.
[[nodiscard]] std::expected<void, std::string> check_readable(const std::string& file);

/// Why `file` cannot be opened for reading, in the words of `cannot read
/// FILE: WHY`, from the error number `error`.
[[nodiscard]] std::string cannot_read(const std::string& file, int error);

/// `cannot write FILE: WHY`, from the error number `error`.
[[nodiscard]] std::string cannot_write(const std::string& file, int error);

/// The name an input goes by in errors: `file` as given, or `standard
/// input` for none or `-`.
[[nodiscard]] std::string input_name(const std::string& file);

/// The error line, after `error: `, of a document that cannot be read:
/// `NAME: WHY`, the input named as `input_name` names it, the reader's own
/// subject (`the description: `) dropped. Every command that reads a
/// document words it so.
[[nodiscard]] std::string unreadable(const std::string& file, std::string_view message);

/// When `text` is the text listing of a command that prints JSON with
/// `--format json`, a clause that says to add it, led by "; "; else empty.
[[nodiscard]] std::string listing_hint(std::string_view text);

/// The deepest nesting of arrays and objects in `text`, outside JSON strings.
[[nodiscard]] std::size_t json_nesting_depth(std::string_view text) noexcept;

}  // namespace velquor::cli
