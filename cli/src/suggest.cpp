/*
 * Finds the known name nearest to a mistyped word: a pass that ignores ASCII case comes first, and
 * only when it finds nothing are the candidates ranked by edit distance.
 */
#include "suggest.hpp"

#include <algorithm>
#include <numeric>
#include <vector>

namespace velquor::cli {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_but_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::ranges::equal(a, b, [](char x, char y) { return lower(x) == lower(y); });
}

// Suggestions farther than this are more noise than help.
constexpr std::size_t MAX_EDITS = 2;

}  // namespace

std::size_t edit_distance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  std::iota(row.begin(), row.end(), std::size_t{0});
  for (std::size_t i = 1; i <= a.size(); ++i) {
    // Keeps the previous row's value at j - 1, which row[j - 1] no longer holds by the time row[j]
    // is worked out.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::optional<std::string> nearest(std::string_view word, std::span<const std::string> candidates) {
  for (const std::string& candidate : candidates) {
    if (equal_but_case(word, candidate)) return candidate;
  }
  const std::string* best = nullptr;
  // Starts one past the limit, so the strict comparison below refuses a distance of 3 and keeps
  // the first of equals.
  std::size_t best_distance = MAX_EDITS + 1;
  for (const std::string& candidate : candidates) {
    const std::size_t distance = edit_distance(word, candidate);
    if (distance < best_distance) {
      best = &candidate;
      best_distance = distance;
    }
  }
  if (best == nullptr) return std::nullopt;
  return *best;
}

}  // namespace velquor::cli
