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
[[nodiscard]] Model build_model(const Topology& topology, std::span<const Transfer> transfers);

}  // namespace velquor::compose
