#pragma once

// From a schedule to words: every piece planned with the library's
// multicast planner and patched with its addresses, and every tile's roles
// laid on one timeline in time order, each event on the cycle the schedule
// gives it, then padded to the common horizon.

#include "model.hpp"

#include <velquor/composing.hpp>

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

namespace velquor::compose {

/// The programs of every tile of `topology`, in logical order.
[[nodiscard]] std::expected<std::vector<TileProgram>, ComposeError> lay_programs(
    const Topology& topology, const Model& model, std::span<const std::uint64_t> starts, std::uint64_t horizon);

/// The transfers as composed: their pieces' starts and receive cycles.
/// Needs no model: each piece and its route timing are found again.
[[nodiscard]] std::vector<ComposedTransfer> composed_transfers(const Topology& topology,
                                                               documents::TransferList transfers,
                                                               std::span<const std::uint64_t> starts);

}  // namespace velquor::compose
