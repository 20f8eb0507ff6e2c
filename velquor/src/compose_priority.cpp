/*
 * Keeps the given transfer order unchanged for placement.
 */
#include "compose_priority.hpp"

namespace velquor::compose {

std::vector<std::uint32_t> placement_order(const Model& /*model*/, std::span<const std::uint32_t> after_order) {
  // Copied, so the result outlives the span's storage.
  return {after_order.begin(), after_order.end()};
}

}  // namespace velquor::compose
