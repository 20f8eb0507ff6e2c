/*
 * Finds the first receiver that makes a multicast list unusable and puts that finding into words.
 * explain_receiver_set feeds the list in order to a ReceiverWalk and stops at the first refusal; a
 * list admitted to its end gives nullopt. describe then picks a sentence by the fault's condition.
 */
#include <velquor/planning.hpp>

#include "receiver_set.hpp"

#include <spdlog/fmt/fmt.h>

#include <algorithm>
#include <iterator>

namespace velquor {

std::optional<ReceiverSetFault> explain_receiver_set(const Topology& topology, std::uint16_t sender_logical,
                                                     std::span<const std::uint16_t> receiver_logical) {
  const std::size_t tile_count = topology.tile_count();
  if (detail::receiver_list_empty(receiver_logical)) {
    return ReceiverSetFault{ReceiverCondition::Empty, 0, sender_logical, 0, tile_count};
  }
  detail::ReceiverWalk walk(tile_count, sender_logical);
  for (std::size_t i = 0; i < receiver_logical.size(); ++i) {
    const std::uint16_t receiver = receiver_logical[i];
    const auto condition = walk.admit(receiver);
    if (!condition) continue;
    std::size_t first = i;
    // A repeat was admitted earlier in the list, so the search finds it before i. For 5, 7, 5 with
    // sender 2, the fault holds position 2 and first position 0; other refusals store i twice.
    if (*condition == ReceiverCondition::Repeat) {
      first = static_cast<std::size_t>(std::distance(
          receiver_logical.begin(), std::find(receiver_logical.begin(), receiver_logical.end(), receiver)));
    }
    return ReceiverSetFault{*condition, i, receiver, first, tile_count};
  }
  return std::nullopt;
}

std::string describe(const ReceiverSetFault& fault, std::string_view list) {
  switch (fault.condition) {
    case ReceiverCondition::Empty: return fmt::format("{} names no tile", list);
    case ReceiverCondition::UnknownTile:
      // Handled apart because tile_count - 1 would wrap at zero.
      if (fault.tile_count == 0) return fmt::format("{} names tile {}, and the board has no tiles", list, fault.tile);
      return fmt::format("{} names tile {}, and the board has tiles 0 to {}", list, fault.tile, fault.tile_count - 1);
    case ReceiverCondition::Sender: return fmt::format("the sender {} is also in {}", fault.tile, list);
    case ReceiverCondition::Repeat: return fmt::format("tile {} appears twice in {}", fault.tile, list);
  }
  return {};
}

}  // namespace velquor
