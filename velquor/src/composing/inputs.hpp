#pragma once

// The checks of each transfer on its own (counts, tiles, receivers,
// addresses, `after` indices), the composer's error values, and the flat
// model of the transfers that pass.

#include "model.hpp"

#include <velquor/composing.hpp>

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velquor::compose {

/// The largest transfer: the receive window's size in words.
inline constexpr std::uint32_t MAX_COMPOSED_WORDS = RECEIVE_WINDOW_WORDS;

/// An error naming transfer `index` and `field`; `text` says what is wrong.
[[nodiscard]] ComposeError make_error(std::span<const Transfer> transfers, std::size_t index, std::string_view field,
                                      std::string_view text, std::optional<ExchangeError> cause = std::nullopt,
                                      std::optional<std::size_t> other = std::nullopt);

/// `transfer 3 ("halo-left")`.
[[nodiscard]] std::string transfer_label(std::span<const Transfer> transfers, std::size_t index);

/// Why a receiver list is refused (which receiver and why), in the words of
/// the multicast's own explanation, or nothing when the list is sound.
[[nodiscard]] std::optional<std::string> receiver_set_explanation(const Topology& topology, const Transfer& transfer);

/// Checks every transfer on its own, in description order, and builds the
/// model of their pieces.
[[nodiscard]] std::expected<Model, ComposeError> build_model(const Topology& topology,
                                                             std::span<const Transfer> transfers);

}  // namespace velquor::compose
