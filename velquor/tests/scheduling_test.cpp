/*
 * Checks how exchange rows are laid one after another into a single tile program. The builder
 * tracks the cycles already laid, shortens the first delay of a later row by that amount and drops
 * that row's entry and return words. Finishing pads to the requested horizon and adds one return
 * word. Summing the advances of the finished words gives back the horizon, which is how the longer
 * programs are checked.
 */
#include <velquor/scheduling.hpp>

#include "support/expected.hpp"

#include <vector>

namespace {

using namespace velquor;
using Words = std::vector<std::uint32_t>;

// The rows of two chained multicasts: 0 -> [736] and then 736 -> [1286].
constexpr ExchangeRow FIRST_SENDER{0x41800003, delay(3), 0x7FE00001, 0x43A00000};
constexpr ExchangeRow FIRST_RECEIVER{0x41800003, 0x64000000, delay_pic(51, 0, 0x14000), delay_xpic(11, 0, 0x640),
                                     0x40A00038, 0x43A00000};
constexpr ExchangeRow SECOND_SENDER{0x41800003, delay(122), 0x7FE00002, 0x43A00000};

TEST(PlanEventCycles, SumsAdvances) {
  EXPECT_EQ(plan_event_cycles(Words{}), 0u);
  EXPECT_EQ(plan_event_cycles(FIRST_RECEIVER), 122u);
  // A full delay word, 0x40A7FFFF, lasts 0x80000 cycles. 8191 of them make 2^32 - 2^19 and still
  // fit in 32 bits; one more reaches 2^32 and is refused.
  EXPECT_EQ(plan_event_cycles(Words(8191, 0x40A7FFFF)), 4294443008u);
  EXPECT_ERROR(plan_event_cycles(Words(8192, 0x40A7FFFF)), ExchangeError::Schedule("plan event horizon overflow"));
}

TEST(PlanProgramBuilder, FinishPadsToTheHorizon) {
  EXPECT_EQ(PlanProgramBuilder{}.finish(0), (Words{0x41800003, 0x43A00000}));
  EXPECT_EQ(PlanProgramBuilder{}.finish(5), (Words{0x41800003, delay(4), 0x43A00000}));
  EXPECT_EQ(PlanProgramBuilder{}.finish(0x80000), (Words{0x41800003, 0x40A7FFFF, 0x43A00000}));

  PlanProgramBuilder builder;
  ASSERT_OK(builder.append_scheduled_row(FIRST_RECEIVER));
  EXPECT_EQ(std::move(builder).finish(122), (Words{0x41800003, 0x64000000, delay_pic(51, 0, 0x14000),
                                                   delay_xpic(11, 0, 0x640), 0x40A00038, 0x43A00000}));
}

TEST(PlanProgramBuilder, PaddingBeyondOneDelaySpansTheHorizonExactly) {
  // 0x80001 cycles split into a full delay of 0x80000 and the word 0x40A00000, which lasts one
  // cycle.
  EXPECT_EQ(PlanProgramBuilder{}.finish(0x80001), (Words{0x41800003, 0x40A7FFFF, 0x40A00000, 0x43A00000}));
  EXPECT_EQ(PlanProgramBuilder{}.finish(0x100000), (Words{0x41800003, 0x40A7FFFF, 0x40A7FFFF, 0x43A00000}));
  for (const std::uint32_t horizon : {0x80001u, 0x123456u, 0xFFFFFFFFu}) {
    PlanProgramBuilder builder;
    ASSERT_OK(builder.append_scheduled_row(FIRST_RECEIVER));
    const auto program = std::move(builder).finish(horizon);
    ASSERT_OK(program);
    EXPECT_EQ(plan_event_cycles(*program), horizon);
    EXPECT_EQ(program->back(), ROW_RETURN_INSTRUCTION);
  }
}

TEST(PlanProgramBuilder, LaterRolesKeepTheirCycles) {
  PlanProgramBuilder builder;
  ASSERT_OK(builder.append_scheduled_row(FIRST_SENDER));
  EXPECT_EQ(builder.event_cycles, 68u);
  ASSERT_OK(builder.append_scheduled_row(SECOND_SENDER));
  // The second sender asks for a delay of 122, but 68 cycles are laid, so 54 remain. Its send
  // still starts at cycle 123, and its 64 words end at 187.
  EXPECT_EQ(builder.words, (Words{0x41800003, delay(3), 0x7FE00001, delay(54), 0x7FE00002}));
  EXPECT_EQ(builder.event_cycles, 187u);

  // Rows without timed words are laid unchanged while nothing is timed yet.
  PlanProgramBuilder empty;
  ASSERT_OK(empty.append_scheduled_row({0x41800003, 0x43A00000}));
  ASSERT_OK(empty.append_scheduled_row({0x41800003, 0x19800001, 0x43A00000}));
  EXPECT_EQ(empty.words, (Words{0x41800003, 0x19800001}));
  EXPECT_EQ(empty.event_cycles, 0u);
}

TEST(PlanProgramBuilder, FailuresLeaveTheBuilder) {
  PlanProgramBuilder laid;
  ASSERT_OK(laid.append_scheduled_row(FIRST_RECEIVER));
  PlanProgramBuilder send_first;
  ASSERT_OK(send_first.append_scheduled_row({0x41800003, *encode_send(2, 2, 0), delay(2), 0x43A00000}));
  ASSERT_EQ(send_first.event_cycles, 6u);

  struct Case {
    const char* what;
    // Held by reference, so laid and send_first must outlive the table.
    const PlanProgramBuilder& builder;
    ExchangeRow row;
    ExchangeError error;
  };
  // The overlap row asks for a delay of 3 where 122 cycles are already laid. The row starting with
  // a send has no delay to shorten, so it cannot be placed behind the 6 cycles of send_first. A
  // row with no timed word is refused here, although an empty builder takes it.
  const Case cases[] = {
      {"no entry",
       laid,
       {0x00000001, 0x41800003, 0x641C0000, 0x43A00000},
       ExchangeError::Schedule("exchange row entry")},
      {"no return", laid, {0x41800003, 0x40A00086}, ExchangeError::Schedule("exchange row return")},
      {"no timed event", laid, {0x41800003, 0x43A00000}, ExchangeError::Schedule("exchange row has no timed event")},
      {"overlap", laid, FIRST_SENDER, ExchangeError::Schedule("overlapping tile exchange roles")},
      {"first event a send",
       send_first,
       {0x41800003, 0x7FE00002, 0x43A00000},
       ExchangeError::Schedule("first scheduled event is not a delay")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The append works on a copy, so the original can show that a refused row changed neither the
    // words nor the cycle count.
    PlanProgramBuilder builder = c.builder;
    EXPECT_ERROR(builder.append_scheduled_row(c.row), c.error);
    EXPECT_EQ(builder.words, c.builder.words);
    EXPECT_EQ(builder.event_cycles, c.builder.event_cycles);
  }
  PlanProgramBuilder early = laid;
  EXPECT_ERROR(std::move(early).finish(121), ExchangeError::Schedule("plan horizon precedes tile events"));
}

}  // namespace
