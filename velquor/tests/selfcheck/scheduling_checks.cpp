/*
 * Checks that rows planned separately can share one event timeline. The first check chains two
 * transfers through tile 736: the horizon of the first plan sets the start of the second, and
 * PlanProgramBuilder joins that tile's receive row and send row into one program. The second check
 * compares a short and a long plan over the same route. The expected figures follow from counting
 * n + 1 cycles for a delay or send field of n.
 */
#include "checks.hpp"

#include "../support/expected.hpp"

#include <algorithm>
#include <vector>

namespace tests {

using namespace velquor;

namespace {

// The largest event horizon over a multicast plan's rows.
std::uint32_t horizon(const MulticastPlan& plan) {
  // The result is dereferenced directly, so the plan's rows must be ones that plan_event_cycles
  // can count. Starting from the sender gives a value even without receivers.
  std::uint32_t longest = *plan_event_cycles(plan.sender);
  for (const ExchangeRow& row : plan.receivers) longest = std::max(longest, *plan_event_cycles(row));
  return longest;
}

}  // namespace

void encoder_places_receive_then_send_on_one_event_timeline() {
  const Topology topology = Topology::quarn();
  const std::uint16_t to_736[] = {736};
  const std::uint16_t to_1286[] = {1286};
  const auto first = topology.multicast(0, to_736, 64, 0);
  ASSERT_OK(first);
  ASSERT_EQ(first->receivers.size(), 1u);
  EXPECT_EQ(*first, (MulticastPlan{{0x41800003, delay(3), 0x7FE00001, 0x43A00000, 0, 0, 0, 0, 0},
                                   {{0x41800003, 0x64000000, delay_pic(51, 0, 0x14000), delay_xpic(11, 0, 0x640),
                                     0x40A00038, 0x43A00000, 0, 0, 0}}}));
  const std::uint32_t first_horizon = horizon(*first);
  EXPECT_EQ(first_horizon, 122u);

  // The start is 122 + 1 = 123, which appears as delay(122) in the sender's row. The receiver's
  // row then lasts 144 + 52 + 12 + 57 = 265 cycles.
  const auto second = topology.multicast(736, to_1286, 64, first_horizon + 1);
  ASSERT_OK(second);
  EXPECT_EQ(*second, (MulticastPlan{{0x41800003, delay(122), 0x7FE00002, 0x43A00000, 0, 0, 0, 0, 0},
                                    {{0x41800003, delay_xpic(143, 0, 32), delay_pic(51, 0, 0x14000),
                                      delay_xpic(11, 0, 0x640), 0x40A00038, 0x43A00000, 0, 0, 0}}}));
  const std::uint32_t second_horizon = horizon(*second);
  EXPECT_EQ(second_horizon, 265u);

  PlanProgramBuilder relay;
  ASSERT_OK(relay.append_scheduled_row(first->receivers[0]));
  EXPECT_EQ(relay.event_cycles, 122u);
  ASSERT_OK(relay.append_scheduled_row(second->sender));
  EXPECT_EQ(relay.event_cycles, 187u);
  // finish is called on an rvalue, so relay is not used again after this.
  const auto program = std::move(relay).finish(second_horizon);
  ASSERT_OK(program);
  // The send row's delay of 123 cycles shrinks to one, 0x40A00000, because the receive has already
  // used 122. The final delay(77) pads to the horizon: 122 + 1 + 64 + 78 = 265.
  EXPECT_EQ(*program,
            (std::vector<std::uint32_t>{0x41800003, 0x64000000, delay_pic(51, 0, 0x14000), delay_xpic(11, 0, 0x640),
                                        0x40A00038, 0x40A00000, 0x7FE00002, delay(77), 0x43A00000}));
  EXPECT_EQ(program->front(), 0x41800003u);
  EXPECT_EQ(program->back(), 0x43A00000u);
  // Joining must drop the second row's opening word, or this count would be 2.
  EXPECT_EQ(std::count(program->begin(), program->end(), 0x41800003u), 1);
  EXPECT_EQ(plan_event_cycles(*program), second_horizon);
}

void event_horizon_tracks_transfer_size_and_route() {
  const Topology topology = Topology::quarn();
  const std::uint16_t pair[] = {736, 1286};
  const auto short_plan = topology.multicast(0, pair, 1, 0);
  const auto long_plan = topology.multicast(0, pair, 1024, 0);
  ASSERT_OK(short_plan);
  ASSERT_OK(long_plan);
  const auto pic = delay_pic(51, 0, 0x14000);
  EXPECT_EQ(*short_plan, (MulticastPlan{{0x41800003, 0x40A00016, *encode_send(0, 3, 0), 0x43A00000, 0, 0, 0, 0, 0},
                                        {{0x41800003, delay_xpic(19, 0, 0), pic, delay(5), 0x43A00000, 0, 0, 0, 0},
                                         {0x41800003, 0x64000000, pic, delay(5), 0x43A00000, 0, 0, 0, 0}}}));
  EXPECT_EQ(*long_plan,
            (MulticastPlan{
                {0x41800003, 0x40A00016, *encode_send(63, 3, 0), send_off(959, 3, 0), 0x43A00000, 0, 0, 0, 0},
                {{0x41800003, delay_xpic(19, 0, 0), pic, delay_xpic(971, 0, 0x640), 0x40A00038, 0x43A00000, 0, 0, 0},
                 {0x41800003, 0x64000000, pic, delay_xpic(971, 0, 0x640), 0x40A00038, 0x43A00000, 0, 0, 0}}}));
  // The slower short row takes 20 + 52 + 6 = 78 cycles and the other 1 + 52 + 6 = 59. The long
  // plan's slower row takes 20 + 52 + 972 + 57 = 1101.
  EXPECT_EQ(horizon(*short_plan), 78u);
  EXPECT_EQ(horizon(*long_plan), 1101u);
  EXPECT_GT(horizon(*short_plan), 0u);
  EXPECT_GT(horizon(*long_plan), horizon(*short_plan));
  EXPECT_EQ(plan_event_cycles(short_plan->receivers[0]), 78u);
  EXPECT_EQ(plan_event_cycles(short_plan->receivers[1]), 59u);
}

}  // namespace tests
