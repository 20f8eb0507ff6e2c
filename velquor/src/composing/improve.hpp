#pragma once

// The improvement phase of the composer: a local search over the order in
// which placement takes the transfers. A step moves one transfer to another
// place in the order (never before what it follows, never after what
// follows it) and lays the whole exchange again; a step is kept when the
// horizon (then the sum of the transfers' ends) does not grow, or does not
// grow past where the search stood some steps before (late acceptance), so
// that it walks across plateaus instead of stopping on the first. Steps
// are drawn from a fixed seed: the same model and budget give the same
// schedule on every machine.

#include "model.hpp"
#include "placement.hpp"

#include <cstdint>
#include <span>

namespace velquor::compose {

/// Up to this many pieces the local search runs: each step lays the whole
/// exchange again.
inline constexpr std::size_t IMPROVE_PIECES = 20'000;

/// Whether the local search runs on this exchange.
[[nodiscard]] bool improves_order(const Model& model);

/// A schedule no longer than `start`, found in at most `steps` steps,
/// stopping early at `bound`. The steps of a smaller count are the first
/// steps of a larger one.
[[nodiscard]] Schedule improve_order(const Model& model, const Schedule& start, std::uint64_t bound,
                                     std::uint64_t steps);

}  // namespace velquor::compose
