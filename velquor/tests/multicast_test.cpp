/*
 * Checks the rows that multicast planning builds for one sender and a list of receivers, and the
 * order in which it refuses bad arguments. All receivers share one start cycle, chosen so that the
 * earliest of them does not have to listen before cycle zero, and the caller's offset is added to
 * it. Small plans are compared word for word. The last test then sends to every tile but the
 * sender, works out each row's timing from time_to_mux and compares it with plan_event_cycles.
 */
#include <velquor/planning.hpp>
#include <velquor/scheduling.hpp>

#include "support/expected.hpp"

#include <algorithm>
#include <vector>

namespace {

using namespace velquor;

// 0x14000 is 0x50000 / 4, the first word a receiver address can name.
constexpr std::uint32_t pic(std::uint32_t cycles) { return delay_pic(cycles, 0, 0x14000); }

class Multicast : public testing::Test {
 protected:
  const Topology topology = Topology::quarn();
};

TEST_F(Multicast, LongTransferToOneReceiverContinuesInDirectionThree) {
  const std::uint16_t one[] = {274};
  // A plain send carries at most 64 words, so word 65 goes into a send_off. On the receiving side
  // a delay lasts one cycle more than its operand: pic(51) covers 52 words and the 12 held in
  // 0x64030640 another 13.
  const auto plan = topology.multicast(0, one, 65, 0);
  EXPECT_EQ(plan, (MulticastPlan{{0x41800003, 0x40A00016, 0x7FE00001, send_off(0, 3, 0), 0x43A00000},
                                 {{0x41800003, 0x64000000, pic(51), 0x64030640, 0x40A00038, 0x43A00000}}}));
}

TEST_F(Multicast, LargestCount) {
  const std::uint16_t pair[] = {274, 1286};
  const auto plan = topology.multicast(0, pair, 4148, 0);
  ASSERT_OK(plan);
  EXPECT_EQ(plan->sender,
            (ExchangeRow{0x41800003, 0x40A00016, *encode_send(63, 3, 0), send_off(4083, 3, 0), 0x43A00000}));
  // The 12-bit cycle field of 0x67FFC640 is full here: 52 + 4096 = 4148 words, and one more would
  // not fit.
  EXPECT_EQ(plan->receivers[0], (ExchangeRow{0x41800003, 0x64000000, pic(51), 0x67FFC640, 0x40A00038, 0x43A00000}));
}

TEST_F(Multicast, StartAtCycleZeroPadsWithATrailingDelay) {
  const std::uint16_t zero[] = {0};
  // The sender row is padded to six cycles: three words plus delay(2), which lasts three, and
  // below one word plus delay(4), which lasts five.
  EXPECT_EQ(topology.multicast(780, zero, 3, 0),
            (MulticastPlan{{0x41800003, *encode_send(2, 2, 0), delay(2), 0x43A00000},
                           {{0x41800003, delay_xpic(112, 0, 1440), 0x64008640, 0x61814000, 0x40A00007, 0x43A00000}}}));
  const auto one_word = topology.multicast(780, zero, 1, 0);
  ASSERT_OK(one_word);
  EXPECT_EQ(one_word->sender, (ExchangeRow{0x41800003, *encode_send(0, 2, 0), delay(4), 0x43A00000}));
}

TEST_F(Multicast, CycleLimits) {
  const std::uint16_t near[] = {274};  // natural start 23
  // Natural start 23 plus offset 4072 is cycle 4095, the last allowed, and delay(4094) fills the
  // cycles before it. 0xFFFFFFFF must be refused too, without the sum wrapping round to a small
  // start.
  const auto latest = topology.multicast(0, near, 1, 4095 - 23);
  ASSERT_OK(latest);
  EXPECT_EQ(latest->sender, (ExchangeRow{0x41800003, delay(4094), *encode_send(0, 1, 0), 0x43A00000}));
  EXPECT_ERROR(topology.multicast(0, near, 1, 4096 - 23), ExchangeError::Schedule("multicast start cycle"));
  EXPECT_ERROR(topology.multicast(0, near, 1, 0xFFFFFFFF), ExchangeError::Schedule("multicast start cycle"));

  const std::uint16_t zero[] = {0};  // mux time 112, natural start 0
  // 3983 + 112 = 4095 is the last receive cycle. At offset 4095 the start is still valid, so the
  // receive check is what fails.
  const auto last_receive = topology.multicast(780, zero, 1, 3983);
  ASSERT_OK(last_receive);
  EXPECT_EQ(last_receive->receivers[0][1], delay_xpic(4095, 0, 1440));
  EXPECT_ERROR(topology.multicast(780, zero, 1, 3984), ExchangeError::Schedule("multicast receive cycle"));
  EXPECT_ERROR(topology.multicast(780, zero, 1, 4095), ExchangeError::Schedule("multicast receive cycle"));
}

TEST_F(Multicast, ErrorOrder) {
  struct Case {
    const char* what;
    std::uint16_t sender;
    std::vector<std::uint16_t> receivers;
    std::uint32_t count;
    std::uint32_t offset;
    ExchangeError error;
  };
  const Case cases[] = {
      {"count 0 before all else", 1472, {}, 0, 0xFFFFFFFF, ExchangeError::Count(0)},
      {"count 4149", 0, {1}, 4149, 0, ExchangeError::Count(4149)},
      {"unknown sender before receivers", 1472, {}, 1, 0, ExchangeError::Tile(1472)},
      {"empty list", 0, {}, 1, 0xFFFFFFFF, ExchangeError::ReceiverSet()},
      {"the sender itself", 0, {0}, 1, 0, ExchangeError::ReceiverSet()},
      {"a repeat", 0, {1, 1}, 1, 0, ExchangeError::ReceiverSet()},
      {"an unknown receiver", 0, {1472}, 1, 0, ExchangeError::ReceiverSet()},
      {"an unknown receiver, largest", 0, {5, 65535}, 1, 0, ExchangeError::ReceiverSet()},
      {"receiver set before start cycle", 0, {1, 2, 1}, 1, 0xFFFFFFFF, ExchangeError::ReceiverSet()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_ERROR(topology.multicast(c.sender, c.receivers, c.count, c.offset), c.error);
  }
}

// Planned into rows the caller holds: the same rows, rows past the list
// left alone, and too few rows refused like a bad receiver list.
TEST_F(Multicast, IntoRowsTheCallerHolds) {
  const std::vector<std::uint16_t> receivers = {5, 700, 1400};
  const auto plan = topology.multicast(0, receivers, 60, 7);
  ASSERT_TRUE(plan.has_value());
  const ExchangeRow untouched{1, 2, 3, 4, 5, 6, 7, 8, 9};
  std::vector<ExchangeRow> rows(4, untouched);
  const auto sender = topology.multicast_into(0, receivers, 60, 7, rows);
  ASSERT_TRUE(sender.has_value());
  EXPECT_EQ(*sender, plan->sender);
  EXPECT_EQ(std::vector<ExchangeRow>(rows.begin(), rows.begin() + 3), plan->receivers);
  EXPECT_EQ(rows[3], untouched);
  EXPECT_ERROR(topology.multicast_into(0, receivers, 60, 7, std::span(rows).first(2)), ExchangeError::ReceiverSet());
  EXPECT_ERROR(topology.multicast_into(0, receivers, 0, 7, rows), ExchangeError::Count(0));
}

TEST_F(Multicast, RowsAreWellFormedAndHorizonsFollowTheirRules) {
  // Every receiver of one sender, at counts around each receiver shape.
  std::vector<std::uint16_t> receivers;
  for (std::uint16_t tile = 0; tile < 1472; ++tile) {
    if (tile != 700) receivers.push_back(tile);
  }
  const std::uint32_t source = topology.logical_to_physical[700];
  std::int32_t minimum_mux = 1000;
  for (const std::uint16_t r : receivers)
    minimum_mux = std::min(minimum_mux, time_to_mux(source, topology.logical_to_physical[r]));
  for (const std::uint32_t count : {1u, 2u, 5u, 51u, 52u, 53u, 64u, 65u, 4148u}) {
    for (const std::uint32_t offset : {0u, 1u, 100u}) {
      SCOPED_TRACE(testing::Message() << count << " words, offset " << offset);
      const auto plan = topology.multicast(700, receivers, count, offset);
      ASSERT_OK(plan);
      ASSERT_EQ(plan->receivers.size(), receivers.size());
      // Negative mux times push the start back until the earliest receiver listens at cycle zero;
      // if none is negative, the start is the offset alone.
      const auto start = static_cast<std::uint32_t>(std::max(0, -minimum_mux)) + offset;
      EXPECT_EQ(plan_event_cycles(plan->sender), std::max(6u, start + count));
      for (std::size_t i = 0; i < receivers.size(); ++i) {
        const ExchangeRow& row = plan->receivers[i];
        const std::uint32_t receiver = topology.logical_to_physical[receivers[i]];
        const auto receive =
            static_cast<std::uint32_t>(static_cast<std::int32_t>(start) + time_to_mux(source, receiver));
        ASSERT_EQ(row[0], ROW_ENTRY_INSTRUCTION);
        ASSERT_EQ(row[1], delay_xpic(receive, 0, source));
        const auto end = std::find(row.begin(), row.end(), ROW_RETURN_INSTRUCTION);
        // If no return word were found, the distance would be the whole row and this check would
        // stop the test before end + 1 is formed.
        ASSERT_EQ(end - row.begin(), count == 1 ? 4 : 5);
        ASSERT_TRUE(std::all_of(end + 1, row.end(), [](std::uint32_t word) { return word == 0; }));
        // For 3 words from 780 to 0 the sum is 112 + 0 + 3 + 58 = 173, and the four delays in that
        // row last 113 + 3 + 49 + 8 cycles, the same.
        ASSERT_EQ(plan_event_cycles(row), receive + (receiver >> 6) * 2 + count + 58);
      }
    }
  }
}

}  // namespace
