#pragma once

// The flat model of the transfers of a sound description.

#include "model.hpp"

#include <velquor/composing.hpp>

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velquor::compose {

/// The model of the pieces of transfers that `check_description` finds sound.
[[nodiscard]] Model build_model(const Topology& topology, documents::TransferList transfers);

/// `busiest_tile` on either form of a description.
[[nodiscard]] std::optional<BusyTile> busiest_of(const Topology& topology, documents::TransferList transfers);

}  // namespace velquor::compose
