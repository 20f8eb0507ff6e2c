#pragma once

// Route timing through a table. The displacement, direction and time to the
// mux between two physical tiles depend on bits 0 to 5 of each tile, and the
// time to the mux also on twice the difference of their rows; so the planners
// look up the column part, computed at compile time from the same formulas,
// and add the row term.

#include <velquor/planning.hpp>

#include <array>
#include <cstdint>

namespace velquor::detail {

struct ColumnRoute {
  std::int8_t mux_time;  // time_to_mux with both tiles in row 0
  std::uint8_t direction;
};

inline constexpr std::array<ColumnRoute, std::size_t{64} * 64> COLUMN_ROUTES = [] {
  std::array<ColumnRoute, std::size_t{64} * 64> table{};
  for (std::uint32_t source = 0; source < 64; ++source) {
    for (std::uint32_t destination = 0; destination < 64; ++destination) {
      table[source * 64 + destination] = {static_cast<std::int8_t>(time_to_mux(source, destination)),
                                          static_cast<std::uint8_t>(direction(source, destination))};
    }
  }
  return table;
}();

/// Route timing of one pair of physical tiles.
struct Route {
  std::int32_t mux_time;
  std::uint32_t direction;
};

[[nodiscard]] constexpr Route route(std::uint32_t source, std::uint32_t destination) noexcept {
  const ColumnRoute column = COLUMN_ROUTES[(source & 63) * 64 + (destination & 63)];
  return {column.mux_time + (tile_row(source) - tile_row(destination)) * 2, column.direction};
}

}  // namespace velquor::detail
