#pragma once

// A bound that sees a busy tile's neighbours. Every schedule of the whole
// exchange lays, among the rest, the roles that the transfers touching a
// tile and the tiles it shares pieces with play on those tiles; keeping
// only those roles leaves a smaller exchange whose every schedule ends no
// later than the whole one does. The exact engine, asked of that smaller
// exchange, may refuse horizons that the busiest tile's load alone allows:
// each neighbour's receives start where its own sends let them.

#include "constraints.hpp"
#include "model.hpp"
#include "placement.hpp"

#include <cstdint>
#include <vector>

namespace velquor::compose {

/// What the exact engine proved on one neighbourhood.
struct NeighbourhoodBound {
  std::uint64_t bound = 0;               ///< no schedule ends earlier; 0: nothing above the bound given
  std::uint16_t tile = 0;                ///< the busy tile at its centre
  std::vector<std::uint16_t> tiles;      ///< the tiles whose roles were kept, the centre first, then by number
  std::vector<std::uint32_t> transfers;  ///< the transfers with a role kept, by number
};

/// Tries the neighbourhoods of the busiest tiles in turn, within `work`
/// nodes in all, and gives the largest bound proven above `bound` (below
/// `incumbent`, the end of a schedule known), or a bound of 0; spends
/// from `work`. A larger `work` does all that a smaller one does.
[[nodiscard]] NeighbourhoodBound neighbourhood_bound(const Model& model, const Windows& windows, std::uint64_t bound,
                                                     std::uint64_t incumbent, std::uint64_t& work);

}  // namespace velquor::compose
