// Tile lists as people write them: `274,1286`, `1-1471`, `0,5-9,200`.

#include "numbers.hpp"

#include "json/writer.hpp"

#include <velquor/exchange.hpp>

namespace velquor {

namespace {

// A longer list of 16-bit tiles necessarily repeats one.
constexpr std::size_t MAX_TILE_LIST = 65536;

std::expected<std::uint16_t, std::string> tile(std::string_view text) {
  auto value = documents::parse_unsigned(text, 16);
  if (!value) return std::unexpected("tile " + value.error());
  return static_cast<std::uint16_t>(*value);
}

}  // namespace

// Takes one comma-separated item per round and appends its tiles in the order written, repeats
// included. When an item is refused, the tiles of the items before it remain in `tiles`.
std::expected<void, std::string> append_tile_list(std::string_view text, std::vector<std::uint16_t>& tiles) {
  while (true) {
    const std::size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    // A range's dash cannot be a sign: numbers here are unsigned.
    const std::size_t dash = item.find('-');
    // Without a dash `dash` is `npos`, and `substr` then takes the whole item.
    const auto first = tile(item.substr(0, dash));
    if (!first) return std::unexpected(first.error());
    std::uint16_t last = *first;
    if (dash != std::string_view::npos) {
      const auto end = tile(item.substr(dash + 1));
      if (!end) return std::unexpected(end.error());
      if (*end < *first) return std::unexpected(json::quoted(item) + " is not an upward range");
      last = *end;
    }
    // Checked before anything is pushed, and counts tiles the caller already had. `5-9` adds 9 - 5
    // + 1 = 5.
    if (tiles.size() + (std::size_t{last} - *first) + 1 > MAX_TILE_LIST) {
      return std::unexpected("a tile list names at most " + std::to_string(MAX_TILE_LIST) + " tiles");
    }
    // The counter is wider than a tile: a 16-bit one would wrap to 0 after 65535 and the loop
    // would not end for a range reaching it.
    for (std::uint32_t t = *first; t <= last; ++t) tiles.push_back(static_cast<std::uint16_t>(t));
    if (comma == std::string_view::npos) return {};
    text.remove_prefix(comma + 1);
  }
}

}  // namespace velquor
