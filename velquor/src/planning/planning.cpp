#include <velquor/planning.hpp>

#include "log.hpp"
#include "route_table.hpp"
#include "rows.hpp"

#include <ostream>

namespace velquor {

Topology Topology::quarn() {
  Topology topology;
  topology.logical_to_physical.resize(QUARN_TILE_COUNT);
  for (std::size_t logical = 0; logical < QUARN_TILE_COUNT; ++logical) {
    topology.logical_to_physical[logical] = quarn_logical_to_physical(static_cast<std::uint16_t>(logical));
  }
  return topology;
}

namespace {

// The point-to-point receiver waits 113 cycles (XPIC 112) for the first word
// to reach its mux at cycle 112, then a PIC stage of 50 or 51 cycles plus
// twice its row, and an XPIC stage for the rest of the words.
constexpr std::uint32_t RECEIVER_MUX_WAIT = 112;
// Every point-to-point sender's first word reaches its receiver's mux at this cycle.
constexpr std::int32_t ARRIVAL_CYCLE = 112;
constexpr std::int32_t MAX_DELAY_OPERAND = 0x7FFFF;

// Every word of the row is stored, word 0 being the patch index: the first
// XPIC delay takes the sender's tile.
void write_point_receiver_row(ExchangeRow& row, std::uint32_t count, std::uint32_t receiver_phase) noexcept {
  std::uint32_t stage[3];
  if (count <= 51) {
    stage[0] = delay_xpic(count - 1, 0, detail::XPIC_STAGE_OPERAND);
    stage[1] = delay_pic(51 - count + receiver_phase, 0, 0);
    stage[2] = delay(count + 4);
  } else {
    stage[0] = delay_pic(receiver_phase + (count == 52 ? 50 : 51), 0, 0);
    stage[1] = delay_xpic(count == 52 ? 0 : count - 53, 0, detail::XPIC_STAGE_OPERAND);
    stage[2] = delay(56);
  }
  row = {1,
         ROW_ENTRY_INSTRUCTION,
         delay_xpic(RECEIVER_MUX_WAIT, 0, 0),
         stage[0],
         stage[1],
         stage[2],
         ROW_RETURN_INSTRUCTION,
         0,
         0};
}

struct PointRoute {
  std::int32_t sender_delay;
  std::uint32_t direction;
  std::uint32_t receiver_phase;
};

// The checks of a point-to-point plan, in their order, and the timing of its rows.
std::expected<PointRoute, ExchangeError> point_route(const Topology& topology, std::uint16_t sender_logical,
                                                     std::uint16_t receiver_logical, std::uint32_t count) noexcept {
  if (auto valid = validate_count(count); !valid) return std::unexpected(valid.error());
  if (sender_logical == receiver_logical) return std::unexpected(ExchangeError::DuplicateTile());
  const auto sender = topology.physical(sender_logical);
  if (!sender) return std::unexpected(sender.error());
  const auto receiver = topology.physical(receiver_logical);
  if (!receiver) return std::unexpected(receiver.error());

  const detail::Route route = detail::route(*sender, *receiver);
  const std::int32_t sender_delay = ARRIVAL_CYCLE - 1 - route.mux_time;
  if (sender_delay < -1 || sender_delay > MAX_DELAY_OPERAND) {
    return std::unexpected(ExchangeError::Schedule("sender delay"));
  }
  return PointRoute{sender_delay, route.direction, (std::uint32_t{*receiver} >> 6) * 2};
}

// Out of line, so that the planner keeps its arguments in registers.
[[gnu::cold, gnu::noinline]] void log_point_to_point(spdlog::logger& log, spdlog::source_loc where,
                                                     std::uint16_t sender_logical, std::uint16_t receiver_logical,
                                                     std::uint32_t count) {
  log.log(where, spdlog::level::debug,
          "assembled point-to-point exchange sender_logical={} receiver_logical={} count={}", sender_logical,
          receiver_logical, count);
}

}  // namespace

std::expected<Plan, ExchangeError> Topology::point_to_point(std::uint16_t sender_logical,
                                                            std::uint16_t receiver_logical, std::uint32_t count) const {
  const auto route = point_route(*this, sender_logical, receiver_logical, count);
  // One result object on every path, so the rows are written straight into the caller's.
  std::expected<Plan, ExchangeError> result = route ? std::expected<Plan, ExchangeError>{std::in_place}
                                                    : std::expected<Plan, ExchangeError>{std::unexpect, route.error()};
  if (!result) return result;
  detail::write_sender_row(result->sender, route->sender_delay, count, route->direction, route->direction);
  write_point_receiver_row(result->receiver, count, route->receiver_phase);

  spdlog::logger& log = detail::logger();
  if (log.should_log(spdlog::level::debug)) {
    log_point_to_point(log, spdlog::source_loc{__FILE__, __LINE__, SPDLOG_FUNCTION}, sender_logical, receiver_logical,
                       count);
  }
  return result;
}

std::ostream& operator<<(std::ostream& out, const Plan& plan) {
  out << "Plan { sender: ";
  detail::write_row(out, plan.sender);
  out << ", receiver: ";
  detail::write_row(out, plan.receiver);
  return out << " }";
}

std::ostream& operator<<(std::ostream& out, const MulticastPlan& plan) {
  out << "MulticastPlan { sender: ";
  detail::write_row(out, plan.sender);
  out << ", receivers: [";
  for (std::size_t i = 0; i < plan.receivers.size(); ++i) {
    if (i != 0) out << ", ";
    detail::write_row(out, plan.receivers[i]);
  }
  return out << "] }";
}

}  // namespace velquor
