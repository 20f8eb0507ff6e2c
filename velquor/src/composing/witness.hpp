#pragma once

// What the lower bound is made of: the part of it that gives its value,
// found again after the composer is done by recomputing the parts of the
// first bound (each tile's load, each piece alone, each `after` path, each
// tile with its roles' heads and tails) or naming the search that raised it.

#include "model.hpp"
#include "neighbourhood.hpp"

#include <velquor/exchange.hpp>

#include <cstdint>
#include <span>

namespace velquor::compose {

/// The bound as the composer raised it: `lower_bound` first, then the
/// window bound, then a neighbourhood's (its bound 0 when none raised it).
struct BoundSteps {
  std::uint64_t first = 0;
  std::uint64_t window = 0;
  NeighbourhoodBound near{};
};

/// The witness of `value`, the bound reported: a search when `value` passes
/// what came before it, else the first part of the first bound that reaches
/// it (tile loads by tile, pieces and `after` paths by transfer, tiles with
/// heads and tails by tile). `order` respects `after`.
[[nodiscard]] BoundWitness bound_witness(const Model& model, std::span<const std::uint32_t> order,
                                         const BoundSteps& steps, std::uint64_t value);

}  // namespace velquor::compose
