#include <velquor/composing.hpp>

#include "constraints.hpp"
#include "inputs.hpp"
#include "layout.hpp"
#include "placement.hpp"
#include "priority.hpp"

#include <limits>

namespace velquor {

std::expected<ComposedExchange, ComposeError> compose_exchange(const Topology& topology,
                                                               std::span<const Transfer> transfers) {
  auto model = compose::build_model(topology, transfers);
  if (!model) return std::unexpected(std::move(model.error()));
  auto order = compose::after_order(transfers);
  if (!order) return std::unexpected(std::move(order.error()));
  if (auto conflict = compose::find_memory_conflict(*model)) return std::unexpected(std::move(*conflict));

  const std::uint64_t bound = compose::lower_bound(*model, *order);
  const compose::Schedule schedule = compose::best_schedule(*model, *order, bound);
  if (schedule.horizon > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(ComposeError{.transfer = 0,
                                        .name = {},
                                        .field = {},
                                        .other = std::nullopt,
                                        .cause = std::nullopt,
                                        .message = "the exchange does not end within 2^32 cycles"});
  }
  auto programs = compose::lay_programs(topology, *model, schedule.starts, schedule.horizon);
  if (!programs) return std::unexpected(std::move(programs.error()));
  return ComposedExchange{.horizon = static_cast<std::uint32_t>(schedule.horizon),
                          .lower_bound = static_cast<std::uint32_t>(bound),
                          .transfers = compose::composed_transfers(*model, schedule.starts),
                          .programs = std::move(*programs)};
}

}  // namespace velquor
