#include <velquor/planning.hpp>

#include "log.hpp"
#include "receiver_set.hpp"
#include "route_table.hpp"
#include "rows.hpp"

#include <spdlog/fmt/ranges.h>

#include <algorithm>
#include <limits>

namespace velquor {
namespace {

// Every cycle that a multicast writes into an instruction fits 12 bits.
constexpr std::uint32_t LAST_CYCLE = 4095;
// A fresh receiver row points its PIC stage at the start of the receive window.
constexpr std::uint32_t RECEIVE_WINDOW_BASE_WORD = RECEIVE_WINDOW_BASE / 4;

std::uint32_t pic_stage(std::uint32_t cycles) noexcept { return delay_pic(cycles, 0, RECEIVE_WINDOW_BASE_WORD); }
std::uint32_t xpic_stage(std::uint32_t cycles) noexcept { return delay_xpic(cycles, 0, detail::XPIC_STAGE_OPERAND); }

// A receiver waits for the first word until its receive cycle, then a PIC
// stage of 51 cycles plus twice its row (50 when an XPIC stage of length 0
// follows), and an XPIC stage for the words after the first 52. Only the wait
// (word 1) and the PIC stage depend on the receiver: the rest of the row is
// the same for every receiver of a plan.
struct ReceiverRowShape {
  ExchangeRow words;         // word 1 and the PIC stage left 0
  std::size_t pic_index;     // where the PIC stage goes
  std::uint32_t pic_cycles;  // the PIC stage's cycles less the receiver's phase
};

ReceiverRowShape receiver_row_shape(std::uint32_t count) noexcept {
  constexpr std::uint32_t ENTRY = ROW_ENTRY_INSTRUCTION;
  constexpr std::uint32_t RETURN = ROW_RETURN_INSTRUCTION;
  if (count == 1) return {{ENTRY, 0, 0, delay(5), RETURN, 0, 0, 0, 0}, 2, 51};
  if (count <= 51) return {{ENTRY, 0, xpic_stage(count - 1), 0, delay(count + 4), RETURN, 0, 0, 0}, 3, 51 - count};
  return {
      {ENTRY, 0, 0, xpic_stage(count == 52 ? 0 : count - 53), delay(56), RETURN, 0, 0, 0}, 2, count == 52 ? 50u : 51u};
}

void write_receiver_row(ExchangeRow& row, const ReceiverRowShape& shape, std::uint32_t receive_cycle,
                        std::uint32_t source_physical, std::uint32_t receiver_phase) noexcept {
  row = shape.words;
  row[1] = delay_xpic(receive_cycle, 0, source_physical);
  row[shape.pic_index] = pic_stage(shape.pic_cycles + receiver_phase);
}

}  // namespace

std::expected<ExchangeRow, ExchangeError> Topology::multicast_into(std::uint16_t sender_logical,
                                                                  std::span<const std::uint16_t> receiver_logical,
                                                                  std::uint32_t count, std::uint32_t schedule_offset,
                                                                  std::span<ExchangeRow> receiver_rows) const {
  if (auto valid = validate_count(count); !valid) return std::unexpected(valid.error());
  const auto sender = physical(sender_logical);
  if (!sender) return std::unexpected(sender.error());
  const std::uint32_t source_physical = *sender;
  if (detail::receiver_list_empty(receiver_logical) || receiver_rows.size() < receiver_logical.size()) {
    return std::unexpected(ExchangeError::ReceiverSet());
  }

  // The walk that validates the receivers and finds the earliest mux time
  // keeps each receiver's mux time and phase in words 1 and 2 of its row
  // for the second walk, which writes the rows once the start cycle is
  // known.
  const std::span<ExchangeRow> rows = receiver_rows.first(receiver_logical.size());
  detail::ReceiverWalk walk(tile_count(), sender_logical);
  std::int32_t minimum_mux = std::numeric_limits<std::int32_t>::max();
  for (std::size_t i = 0; i < receiver_logical.size(); ++i) {
    const std::uint16_t receiver = receiver_logical[i];
    if (walk.admit(receiver)) return std::unexpected(ExchangeError::ReceiverSet());
    const std::uint32_t physical_tile = logical_to_physical[receiver];
    const std::int32_t mux_time = detail::route(source_physical, physical_tile).mux_time;
    minimum_mux = std::min(minimum_mux, mux_time);
    rows[i][1] = static_cast<std::uint32_t>(mux_time);
    rows[i][2] = (physical_tile >> 6) * 2;
  }

  const auto natural_start = static_cast<std::uint32_t>(std::max(0, -minimum_mux));
  if (schedule_offset > LAST_CYCLE || natural_start + schedule_offset > LAST_CYCLE) {
    return std::unexpected(ExchangeError::Schedule("multicast start cycle"));
  }
  const std::uint32_t start_cycle = natural_start + schedule_offset;

  const std::uint32_t send_direction =
      receiver_logical.size() == 1 ? detail::route(source_physical, logical_to_physical[receiver_logical[0]]).direction
                                   : 3;
  ExchangeRow sender_row{};
  detail::write_sender_row(sender_row, static_cast<std::int32_t>(start_cycle) - 1, count, send_direction, 3);

  const ReceiverRowShape shape = receiver_row_shape(count);
  for (ExchangeRow& row : rows) {
    // start_cycle is at least -minimum_mux, so the receive cycle is never negative.
    const std::int32_t receive_cycle = static_cast<std::int32_t>(start_cycle) + static_cast<std::int32_t>(row[1]);
    if (receive_cycle > static_cast<std::int32_t>(LAST_CYCLE)) {
      return std::unexpected(ExchangeError::Schedule("multicast receive cycle"));
    }
    write_receiver_row(row, shape, static_cast<std::uint32_t>(receive_cycle), source_physical, row[2]);
  }

  spdlog::logger& log = detail::logger();
  if (log.should_log(spdlog::level::debug)) {
    log.log(spdlog::source_loc{__FILE__, __LINE__, SPDLOG_FUNCTION}, spdlog::level::debug,
            "assembled multicast exchange sender_logical={} receiver_logical=[{}] count={} schedule_offset={}",
            sender_logical, fmt::join(receiver_logical, ", "), count, schedule_offset);
  }
  return sender_row;
}

std::expected<MulticastPlan, ExchangeError> Topology::multicast(std::uint16_t sender_logical,
                                                                std::span<const std::uint16_t> receiver_logical,
                                                                std::uint32_t count,
                                                                std::uint32_t schedule_offset) const {
  std::expected<MulticastPlan, ExchangeError> result{std::in_place};
  result->receivers.resize(receiver_logical.size());
  auto sender = multicast_into(sender_logical, receiver_logical, count, schedule_offset, result->receivers);
  if (!sender) return std::unexpected(sender.error());
  result->sender = *sender;
  return result;
}

}  // namespace velquor
