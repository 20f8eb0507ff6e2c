/*
 * Checks the planner that turns a tile pair and a word count into one sender row and one receiver
 * row of exchange instructions. Logical tile numbers become physical ones, a physical pair gives a
 * displacement, direction and mux time, and the mux time sets the sender's delay in the finished
 * plan. Small cases are pinned word for word, while sweeps compare the lookup table with the
 * formulas and plan lengths with closed-form cycle counts.
 */
#include <velquor/planning.hpp>
#include <velquor/scheduling.hpp>

#include "planning/route_table.hpp"
#include "support/expected.hpp"

#include <algorithm>

namespace {

using namespace velquor;

TEST(Topology, StandardMapping) {
  const Topology topology = Topology::quarn();
  EXPECT_EQ(topology.tile_count(), 1472u);
  const std::pair<std::uint16_t, std::uint16_t> values[] = {
      {0, 0},  {1, 2},  {2, 64},    {3, 66},  {32, 1024}, {44, 1408}, {45, 1410}, {46, 1409}, {90, 1},
      {91, 3}, {92, 4}, {100, 260}, {274, 9}, {736, 32},  {1286, 53}, {1470, 61}, {1471, 63}};
  for (const auto& [logical, physical] : values) {
    SCOPED_TRACE(logical);
    EXPECT_EQ(topology.physical(logical), physical);
    EXPECT_EQ(quarn_logical_to_physical(logical), physical);
  }
  // The topology bounds the index by its own table, so 1472, one past the last logical tile, is an
  // error, while the free function below still returns a value for 65535.
  EXPECT_ERROR(topology.physical(1472), ExchangeError::Tile(1472));
  EXPECT_ERROR(topology.physical(65535), ExchangeError::Tile(65535));
  // Defined for every 16-bit input: the row stays within 0 to 22.
  EXPECT_EQ(quarn_logical_to_physical(65535), 3810);
}

TEST(RouteTiming, ReferencePairs) {
  struct Case {
    std::uint32_t source, destination;
    std::int32_t displacement;
    std::uint32_t direction;
    std::int32_t mux_time;
  };
  const Case cases[] = {
      {0, 53, 13, 1, -23}, {32, 260, -41, 2, 49},  {53, 63, -10, 2, -14}, {1024, 0, 1, 1, 3}, {9, 53, -5, 2, -25},
      {0, 1, 5, 1, -25},   {0, 2, 2, 1, -28},      {0, 3, 4, 1, -26},     {0, 4, 7, 1, -28},  {60, 3, -2, 2, -12},
      {3, 60, -1, 2, -29}, {1440, 0, -47, 2, 112}, {1, 1412, 1, 1, -78},  {3, 0, -5, 2, -25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.source << " -> " << c.destination);
    EXPECT_EQ(route_displacement(c.source, c.destination), c.displacement);
    EXPECT_EQ(direction(c.source, c.destination), c.direction);
    EXPECT_EQ(time_to_mux(c.source, c.destination), c.mux_time);
  }
  EXPECT_EQ(route_displacement(63, 32), 47);
  EXPECT_EQ(route_displacement(29, 0), -47);
  // Rows drop out of the displacement: ids 639 and 1312 are columns 63 and 32 in rows 9 and 20,
  // and the result is 47, as for the same columns in row 0.
  EXPECT_EQ(route_displacement(63 + 64 * 9, 32 + 64 * 20), 47);
}

TEST(RouteTiming, TableAgreesWithTheFormulasForEveryPair) {
  for (std::uint32_t source = 0; source < 2048; ++source) {
    for (std::uint32_t destination = 0; destination < 2048; ++destination) {
      const detail::Route route = detail::route(source, destination);
      ASSERT_EQ(route.mux_time, time_to_mux(source, destination)) << source << " -> " << destination;
      ASSERT_EQ(route.direction, direction(source, destination)) << source << " -> " << destination;
      // Zero would have no sign to pick a direction from. It must not occur even within one
      // column, where 1024 to 0 gives 1, or for a tile paired with itself.
      ASSERT_NE(route_displacement(source, destination), 0);
    }
  }
}

TEST(RouteTiming, StandardBoardRange) {
  const Topology topology = Topology::quarn();
  std::int32_t lowest = 0, highest = 0;
  // Walks the table and not the full id range, because ids outside the board can exceed these
  // bounds. Starting both at 0 works since the expected extremes lie on either side of it.
  for (const std::uint16_t source : topology.logical_to_physical) {
    for (const std::uint16_t destination : topology.logical_to_physical) {
      if (source == destination) continue;
      lowest = std::min(lowest, time_to_mux(source, destination));
      highest = std::max(highest, time_to_mux(source, destination));
    }
  }
  EXPECT_EQ(lowest, -78);
  EXPECT_EQ(highest, 112);
}

TEST(PointToPoint, CountBoundaries) {
  // Logical 0 -> 1 is physical 0 -> 2: sender delay 139, direction 1, phase 0.
  struct Case {
    std::uint32_t count;
    ExchangeRow sender;
    ExchangeRow receiver;
  };
  // Receiver words must add up to 170 + count cycles in row 0. For one word that is 113 for this
  // head, 1 for the delay_xpic, 51 for delay_pic(50) and 6 for delay(5), 171 in total.
  const std::uint32_t head = 0x641C0000;
  // The counts sit where the row shape changes. The first send carries up to 64 words and send_off
  // the rest, so 65 gives send_off(0). On the receiver, from 53 up, delay_pic stays at 51 and
  // delay_xpic takes count - 53: 64 gives 11, and the largest accepted count, 4148, gives 4095.
  const Case cases[] = {
      {1,
       {ROW_ENTRY_INSTRUCTION, delay(139), *encode_send(0, 1, 0), ROW_RETURN_INSTRUCTION},
       {1, ROW_ENTRY_INSTRUCTION, head, delay_xpic(0, 0, 0x640), delay_pic(50, 0, 0), delay(5),
        ROW_RETURN_INSTRUCTION}},
      {51,
       {ROW_ENTRY_INSTRUCTION, delay(139), *encode_send(50, 1, 0), ROW_RETURN_INSTRUCTION},
       {1, ROW_ENTRY_INSTRUCTION, head, delay_xpic(50, 0, 0x640), 0x60000000, delay(55), ROW_RETURN_INSTRUCTION}},
      {52,
       {ROW_ENTRY_INSTRUCTION, delay(139), *encode_send(51, 1, 0), ROW_RETURN_INSTRUCTION},
       {1, ROW_ENTRY_INSTRUCTION, head, delay_pic(50, 0, 0), delay_xpic(0, 0, 0x640), delay(56),
        ROW_RETURN_INSTRUCTION}},
      {53,
       {ROW_ENTRY_INSTRUCTION, delay(139), *encode_send(52, 1, 0), ROW_RETURN_INSTRUCTION},
       {1, ROW_ENTRY_INSTRUCTION, head, delay_pic(51, 0, 0), delay_xpic(0, 0, 0x640), delay(56),
        ROW_RETURN_INSTRUCTION}},
      {64,
       {ROW_ENTRY_INSTRUCTION, delay(139), *encode_send(63, 1, 0), ROW_RETURN_INSTRUCTION},
       {1, ROW_ENTRY_INSTRUCTION, head, delay_pic(51, 0, 0), delay_xpic(11, 0, 0x640), delay(56),
        ROW_RETURN_INSTRUCTION}},
      {65,
       {ROW_ENTRY_INSTRUCTION, delay(139), *encode_send(63, 1, 0), send_off(0, 1, 0), ROW_RETURN_INSTRUCTION},
       {1, ROW_ENTRY_INSTRUCTION, head, delay_pic(51, 0, 0), delay_xpic(12, 0, 0x640), delay(56),
        ROW_RETURN_INSTRUCTION}},
      {4148,
       {ROW_ENTRY_INSTRUCTION, delay(139), *encode_send(63, 1, 0), send_off(4083, 1, 0), ROW_RETURN_INSTRUCTION},
       {1, ROW_ENTRY_INSTRUCTION, head, delay_pic(51, 0, 0), delay_xpic(4095, 0, 0x640), delay(56),
        ROW_RETURN_INSTRUCTION}},
  };
  const Topology topology = Topology::quarn();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    EXPECT_EQ(topology.point_to_point(0, 1, c.count), (Plan{c.sender, c.receiver}));
  }
}

TEST(PointToPoint, SenderThatSendsAtOnce) {
  // Physical 1440 -> 0 has the largest mux time, 112: the sender delay is -1.
  const Topology topology = Topology::quarn();
  struct Case {
    std::uint32_t count;
    ExchangeRow sender;
  };
  // With no delay word the send starts at cycle 0, and short rows are padded to 6 cycles. delay(n)
  // lasts n + 1 cycles, so one word needs delay(4) for the other five, five words need delay(0),
  // and six need nothing.
  const Case cases[] = {
      {1, {ROW_ENTRY_INSTRUCTION, *encode_send(0, 2, 0), delay(4), ROW_RETURN_INSTRUCTION}},
      {5, {ROW_ENTRY_INSTRUCTION, *encode_send(4, 2, 0), delay(0), ROW_RETURN_INSTRUCTION}},
      {6, {ROW_ENTRY_INSTRUCTION, *encode_send(5, 2, 0), ROW_RETURN_INSTRUCTION}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    const auto plan = topology.point_to_point(780, 0, c.count);
    ASSERT_OK(plan);
    EXPECT_EQ(plan->sender, c.sender);
    EXPECT_EQ(plan_event_cycles(plan->sender), 6u);
  }
}

TEST(PointToPoint, ErrorOrder) {
  struct Case {
    std::uint16_t sender, receiver;
    std::uint32_t count;
    ExchangeError error;
  };
  // The count is tested first, then equal tiles, then the sender's range, then the receiver's. So
  // 1472 to 1472 is a duplicate and not a bad tile, and 1472 to 1473 reports the sender.
  const Case cases[] = {
      {0, 0, 0, ExchangeError::Count(0)},
      {1472, 1473, 4149, ExchangeError::Count(4149)},
      {0, 1, 0xFFFFFFFF, ExchangeError::Count(0xFFFFFFFF)},
      {3, 3, 1, ExchangeError::DuplicateTile()},
      {1472, 1472, 1, ExchangeError::DuplicateTile()},
      {0, 1472, 1, ExchangeError::Tile(1472)},
      {1472, 1473, 1, ExchangeError::Tile(1472)},
      {65535, 0, 4148, ExchangeError::Tile(65535)},
  };
  const Topology topology = Topology::quarn();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sender << " -> " << c.receiver << ", " << c.count);
    EXPECT_ERROR(topology.point_to_point(c.sender, c.receiver, c.count), c.error);
  }
}

TEST(PointToPoint, SenderDelayOutsideItsFieldIsRefused) {
  // A topology other than the standard board can place tiles so far apart in
  // rows that the sender would have to start before cycle 0.
  const Topology far{{0, 31 * 64 + 32}};  // row 0 and row 31, far half
  // A sender delay is 111 minus the mux time. The value -1 is still valid and means no delay word,
  // but lower values leave no cycle to start in.
  EXPECT_ERROR(far.point_to_point(1, 0, 1), ExchangeError::Schedule("sender delay"));
}

TEST(PointToPoint, HorizonsFollowTheirRules) {
  const Topology topology = Topology::quarn();
  for (std::uint16_t sender = 0; sender < 1472; sender += 37) {
    for (std::uint16_t receiver = 5; receiver < 1472; receiver += 41) {
      if (sender == receiver) continue;
      for (const std::uint32_t count : {1u, 4u, 5u, 6u, 51u, 52u, 53u, 64u, 65u, 4148u}) {
        const auto plan = topology.point_to_point(sender, receiver, count);
        ASSERT_OK(plan);
        const std::uint32_t s = topology.logical_to_physical[sender];
        const std::uint32_t r = topology.logical_to_physical[receiver];
        const std::int32_t sender_delay = 111 - time_to_mux(s, r);
        // The delay word takes sender_delay + 1 cycles and the send takes count, with a floor of
        // 6. At a delay of -1 the sum is just count, so one word still gives 6. The cast keeps
        // both arguments of std::max the same type.
        const auto sender_span =
            static_cast<std::uint32_t>(std::max(sender_delay + 1 + static_cast<std::int32_t>(count), 6));
        ASSERT_EQ(plan_event_cycles(plan->sender), sender_span) << sender << " -> " << receiver << " x" << count;
        // The sender plays no part in the receiver's length, which grows by two cycles per row of
        // the receiver. In row 22, 64 words take 170 + 44 + 64 = 278 cycles.
        ASSERT_EQ(plan_event_cycles(plan->receiver), 170 + (r >> 6) * 2 + count);
      }
    }
  }
}

}  // namespace
