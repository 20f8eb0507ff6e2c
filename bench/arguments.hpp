#pragma once

// The numbers the composer's table tools take on their command lines: a
// word that is not a whole decimal number within range is refused, so that
// a mistyped run says so instead of ending on an uncaught exception.

#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace velquor::bench {

[[nodiscard]] inline std::optional<std::uint64_t> number_argument(
    std::string_view text, std::uint64_t most = std::numeric_limits<std::uint64_t>::max()) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size() || value > most) return std::nullopt;
  return value;
}

}  // namespace velquor::bench
