#pragma once

// The names of a description's transfers: each unique, and each name in an
// `after` resolved to the index of its transfer.

#include "transfer_list.hpp"

#include <velquor/exchange.hpp>

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velquor::documents {

/// A name written in an `after`, with the transfer it was written in.
struct AfterName {
  std::size_t transfer = 0;
  std::string name;
};

/// A repeated name, or an `after` naming no transfer.
struct NameFault {
  std::size_t transfer = 0;
  std::string key;
  std::string what;
};

/// Checks that names are unique and gives the index of the transfer each
/// name of `after` names, in the order the names were written.
std::optional<NameFault> resolve_names(TransferList transfers, std::span<const AfterName> after,
                                       std::vector<std::size_t>& resolved);

/// `resolve_names`, filling each transfer's `after`.
std::optional<NameFault> resolve_names(std::vector<Transfer>& transfers, std::span<const AfterName> after);

/// `resolve_names`, filling the table's `after` and `first_after` (left
/// empty when nothing follows anything).
std::optional<NameFault> resolve_names(TransferTable& table, std::span<const AfterName> after);

}  // namespace velquor::documents
