#pragma once

// The priority of the composer's scheduler: the order in which transfers are
// handed to placement. Every order respects `after`: a transfer comes after
// every transfer it names.

#include "compose_model.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace velquor::compose {

/// The order in which the scheduler places the transfers, built from
/// `after_order` (an order that respects `after`, ties by index).
[[nodiscard]] std::vector<std::uint32_t> placement_order(const Model& model,
                                                         std::span<const std::uint32_t> after_order);

}  // namespace velquor::compose
