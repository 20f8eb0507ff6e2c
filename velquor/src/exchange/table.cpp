// The flat form of a description and the records it stands for.

#include "transfer_list.hpp"

#include <algorithm>
#include <string>
#include <utility>

namespace velquor {

namespace {

// Appends the pooled list `items` and closes its range in `first`.
template <class Pool, class Items>
void pool(std::vector<std::uint64_t>& first, Pool& into, const Items& items) {
  into.insert(into.end(), items.begin(), items.end());
  // Only the end is pushed, so `first` must already hold its opening 0. Lists of 2, 0 and 3 items
  // give 0, 2, 2, 5, where item i's range runs from entry i to entry i + 1.
  first.push_back(into.size());
}

}  // namespace

// Lays the records out as parallel arrays, one entry per transfer, with the variable-length fields
// pooled. `destinations` and `after` are pooled only if some transfer has any; otherwise their
// offsets stay empty, which `table_fault` accepts and `TransferList` reads as empty lists.
TransferTable table_of(std::span<const Transfer> transfers) {
  TransferTable table;
  const auto any = [&](auto member) {
    return std::ranges::any_of(transfers, [&](const Transfer& t) { return !(t.*member).empty(); });
  };
  const bool own_destinations = any(&Transfer::destinations);
  const bool follows = any(&Transfer::after);
  table.senders.reserve(transfers.size());
  table.words.reserve(transfers.size());
  table.sources.reserve(transfers.size());
  table.destination.reserve(transfers.size());
  // One more than the transfers, for the opening 0.
  table.first_receiver.reserve(transfers.size() + 1);
  table.first_name.reserve(transfers.size() + 1);
  if (own_destinations) table.first_destination.assign(1, 0);
  if (follows) table.first_after.assign(1, 0);
  for (const Transfer& t : transfers) {
    table.senders.push_back(t.sender);
    table.words.push_back(t.words);
    table.sources.push_back(t.source);
    table.destination.push_back(t.destination);
    pool(table.first_receiver, table.receivers, t.receivers);
    // Names are joined without separators; the offsets alone tell them apart.
    pool(table.first_name, table.names, t.name);
    // Once one transfer has its own destinations, every transfer needs a range, or the offsets
    // would no longer line up with the indices. A transfer without any gets an empty range and
    // `receiver_destination` falls back to its single `destination`.
    if (own_destinations) pool(table.first_destination, table.destinations, t.destinations);
    if (follows) pool(table.first_after, table.after, t.after);
  }
  return table;
}

// The check has to come first, because `TransferList` indexes the arrays without bounds checks.
// Names and lists are copied out, so the records do not depend on the table afterwards.
std::expected<std::vector<Transfer>, std::string> transfers_of(const TransferTable& table) {
  if (auto fault = documents::table_fault(table)) return std::unexpected(std::move(*fault));
  std::vector<Transfer> transfers;
  const documents::TransferList list(table);
  transfers.reserve(list.size());
  for (const documents::TransferRef& t : list) {
    transfers.push_back({.name = std::string(t.name),
                         .sender = t.sender,
                         .receivers = {t.receivers.begin(), t.receivers.end()},
                         .words = t.words,
                         .source = t.source,
                         .destination = t.destination,
                         .after = {t.after.begin(), t.after.end()},
                         .destinations = {t.destinations.begin(), t.destinations.end()}});
  }
  return transfers;
}

namespace documents {

namespace {

// Whether `first` opens and closes ranges of a pool of `pooled` items, one
// per transfer: it starts at 0, never falls, and ends on the pool's end.
bool ranges_fit(const std::vector<std::uint64_t>& first, std::size_t count, std::size_t pooled) {
  // The size is compared first: it must be at least 1, which makes `front` and `back` valid. For 3
  // transfers and 5 items, 0, 2, 2, 5 fits, while 0, 3, 2, 5 falls and is refused.
  return first.size() == count + 1 && first.front() == 0 && first.back() == pooled &&
         std::ranges::is_sorted(first);
}

}  // namespace

// Checks the shape alone, with the number of senders as the count the others must match. The
// values, such as the indices in `after`, are not looked at.
std::optional<std::string> table_fault(const TransferTable& table) {
  const std::size_t count = table.senders.size();
  if (table.words.size() != count || table.sources.size() != count || table.destination.size() != count) {
    return "the table's senders, words, sources and destination differ in length";
  }
  if (!ranges_fit(table.first_receiver, count, table.receivers.size())) {
    return "the table's first_receiver does not divide its receivers among its transfers";
  }
  if (!ranges_fit(table.first_name, count, table.names.size())) {
    return "the table's first_name does not divide its names among its transfers";
  }
  // An optional list may be left out, but only whole: items without offsets are refused.
  if (!(table.first_destination.empty() && table.destinations.empty()) &&
      !ranges_fit(table.first_destination, count, table.destinations.size())) {
    return "the table's first_destination does not divide its destinations among its transfers";
  }
  if (!(table.first_after.empty() && table.after.empty()) &&
      !ranges_fit(table.first_after, count, table.after.size())) {
    return "the table's first_after does not divide its after among its transfers";
  }
  return std::nullopt;
}

}  // namespace documents

}  // namespace velquor
