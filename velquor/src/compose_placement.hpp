#pragma once

// The placement of the composer's scheduler: each piece at the earliest
// start where its sender's and every receiver's role fit a free gap of their
// tiles, gaps between roles already laid included.

#include "compose_model.hpp"
#include "free_slots.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace velquor::compose {

/// Where every piece starts (the cycle of its sender's send word).
struct Schedule {
  std::vector<std::uint64_t> starts;  // per piece
  std::uint64_t horizon = 0;          // the largest role end
};

/// Places the transfers in `order` (which respects `after`), each piece at
/// its earliest fit no sooner than one cycle after every role of the
/// transfers its transfer names has ended.
[[nodiscard]] Schedule place_transfers(const Model& model, std::span<const std::uint32_t> order);

}  // namespace velquor::compose
