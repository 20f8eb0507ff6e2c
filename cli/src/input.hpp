#pragma once

// Reading the documents the tool's commands take: a whole file or standard
// input, and the depth check that keeps a hostile document from nesting the
// JSON parser without bound.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velquor::cli {

/// The whole of `file`, or of standard input when `file` is empty or `-`;
/// none when the file cannot be opened or read.
[[nodiscard]] std::optional<std::string> read_input(const std::string& file);

/// The deepest nesting of arrays and objects in `text`, outside JSON strings.
[[nodiscard]] std::size_t json_nesting_depth(std::string_view text) noexcept;

}  // namespace velquor::cli
