// The order `after` asks for, and the cycle that makes it impossible.

#include "check.hpp"

#include <algorithm>

namespace velquor::checks {

namespace {

DescriptionFault cycle_fault(TransferList transfers, const std::vector<std::uint32_t>& waiting) {
  // Every transfer still waiting follows another one still waiting: walk
  // back from the first until a transfer repeats.
  std::vector<std::uint32_t> position(transfers.size(), 0);
  std::vector<std::size_t> path;
  auto current = static_cast<std::size_t>(
      std::find_if(waiting.begin(), waiting.end(), [](std::uint32_t n) { return n > 0; }) - waiting.begin());
  while (position[current] == 0) {
    path.push_back(current);
    position[current] = static_cast<std::uint32_t>(path.size());
    for (const std::size_t before : transfers[current].after) {
      if (waiting[before] > 0) {
        current = before;
        break;
      }
    }
  }
  const std::vector<std::size_t> cycle(path.begin() + position[current] - 1, path.end());
  const auto lowest = static_cast<std::size_t>(std::min_element(cycle.begin(), cycle.end()) - cycle.begin());
  std::string text = "a cycle through after:";
  for (std::size_t i = 0; i <= cycle.size(); ++i) {
    text += (i == 0 ? " " : " after ") + transfer_label(transfers, cycle[(lowest + i) % cycle.size()]);
  }
  const std::size_t next = cycle[(lowest + 1) % cycle.size()];
  return fault(transfers, cycle[lowest], "after", text, std::nullopt, next);
}

}  // namespace

Followers followers_of(TransferList transfers) {
  Followers followers{std::vector<std::uint32_t>(transfers.size() + 1, 0), {}};
  for (const TransferRef& transfer : transfers) {
    for (const std::size_t before : transfer.after) ++followers.first[before + 1];
  }
  for (std::size_t t = 0; t < transfers.size(); ++t) followers.first[t + 1] += followers.first[t];
  followers.list.resize(followers.first.back());
  std::vector<std::uint32_t> next(followers.first.begin(), followers.first.end() - 1);
  for (std::uint32_t index = 0; index < transfers.size(); ++index) {
    for (const std::size_t before : transfers[index].after) followers.list[next[before]++] = index;
  }
  return followers;
}

std::expected<std::vector<std::uint32_t>, DescriptionFault> after_order(TransferList transfers) {
  const std::size_t count = transfers.size();
  std::vector<std::uint32_t> order;
  order.reserve(count);
  const bool ordered = std::ranges::any_of(transfers, [](const TransferRef& t) { return !t.after.empty(); });
  if (!ordered) {  // nothing follows anything: the description's order
    for (std::uint32_t index = 0; index < count; ++index) order.push_back(index);
    return order;
  }
  std::vector<std::uint32_t> waiting(count, 0);  // predecessors not yet ordered
  for (std::size_t index = 0; index < count; ++index) {
    waiting[index] = static_cast<std::uint32_t>(transfers[index].after.size());
  }
  const Followers followers = followers_of(transfers);
  // The order itself is the queue: the transfers free from the start in
  // index order, then each transfer as its last predecessor is taken.
  for (std::uint32_t index = 0; index < count; ++index) {
    if (waiting[index] == 0) order.push_back(index);
  }
  for (std::size_t next_taken = 0; next_taken < order.size(); ++next_taken) {
    for (const std::uint32_t follower : followers.of(order[next_taken])) {
      if (--waiting[follower] == 0) order.push_back(follower);
    }
  }
  if (order.size() < count) return std::unexpected(cycle_fault(transfers, waiting));
  return order;
}

}  // namespace velquor::checks
