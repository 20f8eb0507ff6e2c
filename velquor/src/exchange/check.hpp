#pragma once

// The judgement of a description, shared by the composer (which also takes
// the order of `after` it finds) and the verifier.

#include "transfer_list.hpp"

#include <velquor/exchange.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velquor::checks {

using documents::TransferList;
using documents::TransferRef;

/// `transfer 3 ("halo-left")`.
[[nodiscard]] std::string transfer_label(TransferList transfers, std::size_t index);

/// A fault naming transfer `index` and `field`; `text` says what is wrong.
[[nodiscard]] DescriptionFault fault(TransferList transfers, std::size_t index, std::string_view field,
                                     std::string_view text, std::optional<ExchangeError> cause = std::nullopt,
                                     std::optional<std::size_t> other = std::nullopt);

/// The followers of every transfer, flat: those of transfer t are
/// `list[first[t]]` up to `list[first[t + 1]]`, in index order.
struct Followers {
  std::vector<std::uint32_t> first;
  std::vector<std::uint32_t> list;

  [[nodiscard]] std::span<const std::uint32_t> of(std::size_t transfer) const {
    return std::span(list).subspan(first[transfer], first[transfer + 1] - first[transfer]);
  }
};

/// The followers of every transfer; every `after` index must be in range.
[[nodiscard]] Followers followers_of(TransferList transfers);

/// The transfers in an order where each comes after every transfer its
/// `after` names: those that follow nothing, in index order, then each as
/// its last predecessor is taken. Every `after` index must be in range.
/// Error: a cycle, naming its transfers.
[[nodiscard]] std::expected<std::vector<std::uint32_t>, DescriptionFault> after_order(
    TransferList transfers);

/// Takes a fault found; returns whether to look for more.
using FaultSink = std::function<bool(DescriptionFault)>;

/// The memory faults among the `sound` transfers (those that passed their
/// own checks), in order: each pair of destinations overlapping on a common
/// receiver, then each send from memory another transfer writes without
/// `after` ordering the two.
void find_memory_faults(const Topology& topology, TransferList transfers, const std::vector<bool>& sound,
                        const FaultSink& add);

/// The first memory fault. Every transfer must have passed its own checks.
[[nodiscard]] std::optional<DescriptionFault> find_memory_fault(const Topology& topology,
                                                                TransferList transfers);

/// The first fault of transfer `index` judged on its own, if any.
[[nodiscard]] std::optional<DescriptionFault> check_transfer(const Topology& topology,
                                                             TransferList transfers, std::size_t index);

/// `check_description`, giving the order of `after` when the description
/// is sound.
[[nodiscard]] std::expected<std::vector<std::uint32_t>, DescriptionFault> check_and_order(
    const Topology& topology, TransferList transfers);

/// `description_faults` on either form.
[[nodiscard]] DescriptionFaults all_faults(const Topology& topology, TransferList transfers, std::size_t limit);

/// A table whose arrays do not fit together, as a fault of the description.
[[nodiscard]] std::optional<DescriptionFault> table_shape_fault(const TransferTable& table);

}  // namespace velquor::checks
