#pragma once

// The exact search of the composer: branch and bound over the order of the
// roles on each tile (the engine is `RoleSearch`, role_search.hpp). For a
// target horizon it asks whether any schedule ends by it; probes upward from
// the bound and downward from the best schedule, with searches around the
// best schedule between them, share one budget of nodes. A finished search
// proves its answer. Everything runs on the calling thread. The window bound asks the same question without
// branching.

#include "model.hpp"
#include "placement.hpp"

#include <cstdint>
#include <optional>

namespace velquor::compose {

/// What the search found within its budget.
struct SearchOutcome {
  std::optional<Schedule> better;  ///< a schedule shorter than the incumbent, the shortest found
  bool proven = false;             ///< nothing shorter than the result exists
  std::uint64_t bound = 0;         ///< no schedule ends earlier (the horizon itself when proven)
  std::uint64_t nodes = 0;         ///< search nodes spent
};

/// Up to this many pieces the exact search runs.
inline constexpr std::size_t SEARCH_PIECES = 400;

/// Whether the exact search runs on this exchange: few enough pieces, and
/// few enough pairs of roles sharing a tile.
[[nodiscard]] bool searches_exactly(const Model& model);

/// Searches for a schedule shorter than `incumbent` (whose orders it tries
/// first); `bound` is a lower bound already known. The search plans its
/// work for `nominal` nodes and spends at most `available` of them: the
/// work of a smaller `available` is the start of the work of a larger one.
[[nodiscard]] SearchOutcome search_optimum(const Model& model, const Schedule& incumbent, std::uint64_t bound,
                                           std::uint64_t nominal, std::uint64_t available);

/// The largest target horizon that the time windows alone, with the orders
/// they force, show cannot be met, plus one: a lower bound found without
/// branching. At least `bound`, at most `incumbent`.
[[nodiscard]] std::uint64_t window_bound(const Model& model, std::uint64_t bound, std::uint64_t incumbent);

}  // namespace velquor::compose
