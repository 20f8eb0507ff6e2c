#pragma once

// Names that a user probably meant: the nearest of the known names to a
// word that is none of them.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velquor::cli {

/// The number of single-character insertions, deletions and substitutions
/// that turn `a` into `b`.
[[nodiscard]] std::size_t edit_distance(std::string_view a, std::string_view b);

/// The candidate that equals `word` but for case, or else the nearest one
/// within two edits (the first of equals); none when no candidate is close.
[[nodiscard]] std::optional<std::string> nearest(std::string_view word, std::span<const std::string> candidates);

}  // namespace velquor::cli
