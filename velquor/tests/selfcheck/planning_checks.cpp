/*
 * Pins the tile mapping and the exchange plans of Topology::quarn() to fixed numbers. Each check
 * builds its own topology, so the functions share no state and can run in any order. A plan check
 * unwraps its result with ASSERT_OK, which returns from the function on an error, and only then
 * dereferences it and compares rows. The expected rows spell out nine words with their zero
 * padding, so a stray word after the end is caught too. The later checks also run rows through the
 * patch, finalize and offset functions.
 */
#include "checks.hpp"

#include "../support/expected.hpp"

#include <algorithm>
#include <set>
#include <vector>

namespace tests {

using namespace velquor;

// Collects the physical number of each logical tile in a set, which drops duplicates: 1472
// distinct values that are all below 1472 can only be 0 to 1471.
void quarn_mapping_is_a_permutation() {
  const Topology topology = Topology::quarn();
  std::set<std::uint16_t> physical;
  for (std::size_t logical = 0; logical < topology.tile_count(); ++logical) {
    const auto tile = topology.physical(static_cast<std::uint16_t>(logical));
    ASSERT_OK(tile);
    physical.insert(*tile);
  }
  EXPECT_EQ(physical.size(), 1472u);
  // Count and range would hold for any permutation, so a known pair ties the result to this
  // particular order.
  EXPECT_EQ(topology.physical(46), std::uint16_t{1409});
  EXPECT_TRUE(std::all_of(physical.begin(), physical.end(), [](std::uint16_t tile) { return tile < 1472; }));
}

void point_to_point_matches_cpp_oracle_vectors() {
  struct Case {
    std::uint16_t sender, receiver;
    std::uint32_t count;
    Plan plan;
  };
  // The counts cover the points where the send changes shape. The send word holds the count less
  // one from bit 21: 3 words give 2 (0x78400001), while 65 words fill it with 63 and need a second
  // word, 0x70000002, for the one left over. For 4148 words the second word holds 4148 - 65 =
  // 4083, split into 51 from bit 21 and 63 from bit 14 (63 * 64 + 51).
  const Case cases[] = {
      {0,
       1286,
       3,
       {{0x41800003, 0x40A00086, 0x78400001, 0x43A00000, 0, 0, 0, 0, 0},
        {0x00000001, 0x41800003, 0x641C0000, 0x64008640, 0x61800000, 0x40A00007, 0x43A00000, 0, 0}}},
      {736,
       100,
       52,
       {{0x41800003, 0x40A0003E, 0x7E600002, 0x43A00000, 0, 0, 0, 0, 0},
        {0x00000001, 0x41800003, 0x641C0000, 0x61D00000, 0x64000640, 0x40A00038, 0x43A00000, 0, 0}}},
      {1286,
       1471,
       65,
       {{0x41800003, 0x40A0007D, 0x7FE00002, 0x70000002, 0x43A00000, 0, 0, 0, 0},
        {0x00000001, 0x41800003, 0x641C0000, 0x61980000, 0x64030640, 0x40A00038, 0x43A00000, 0, 0}}},
      {32,
       0,
       4148,
       {{0x41800003, 0x40A0006C, 0x7FE00001, 0x766FC001, 0x43A00000, 0, 0, 0, 0},
        {0x00000001, 0x41800003, 0x641C0000, 0x61980000, 0x67FFC640, 0x40A00038, 0x43A00000, 0, 0}}},
  };
  const Topology topology = Topology::quarn();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sender << " -> " << c.receiver << ", " << c.count << " words");
    const auto plan = topology.point_to_point(c.sender, c.receiver, c.count);
    ASSERT_OK(plan);
    ASSERT_EQ(*plan, c.plan);
  }
}

void multicast_matches_cpp_oracle_vectors() {
  const Topology topology = Topology::quarn();
  const std::uint16_t pair[] = {274, 1286};
  const auto plan = topology.multicast(0, pair, 3, 0);
  ASSERT_OK(plan);
  ASSERT_EQ(plan->receivers.size(), 2u);
  EXPECT_EQ(plan->sender[0], 0x41800003u);
  EXPECT_EQ(plan->sender[1], 0x40A00016u);
  EXPECT_EQ(plan->sender[2], 0x78400003u);
  EXPECT_EQ(plan->receivers[0][1], 0x64000000u);
  EXPECT_EQ(plan->receivers[0][2], 0x64008640u);
  EXPECT_EQ(plan->receivers[0][3], 0x61814000u);
  const ExchangeRow receiver{0x41800003, 0x64000000, 0x64008640, 0x61814000, 0x40A00007, 0x43A00000, 0, 0, 0};
  EXPECT_EQ(*plan,
            (MulticastPlan{{0x41800003, 0x40A00016, 0x78400003, 0x43A00000, 0, 0, 0, 0, 0}, {receiver, receiver}}));

  // At 52 words the delay_pic word comes before the word ending in 0x640; at 3 words, above, the
  // two stand the other way round.
  const std::uint16_t far_pair[] = {100, 900};
  const auto boundary = topology.multicast(736, far_pair, 52, 0);
  ASSERT_OK(boundary);
  ASSERT_EQ(boundary->receivers.size(), 2u);
  EXPECT_EQ(boundary->receivers[0][2], 0x61D14000u);
  EXPECT_EQ(boundary->receivers[0][3], 0x64000640u);
  EXPECT_EQ(
      *boundary,
      (MulticastPlan{{0x41800003, delay(33), *encode_send(51, 3, 0), 0x43A00000, 0, 0, 0, 0, 0},
                     {{0x41800003, delay_xpic(83, 0, 32), 0x61D14000, 0x64000640, 0x40A00038, 0x43A00000, 0, 0, 0},
                      {0x41800003, delay_xpic(0, 0, 32), delay_pic(68, 0, 0x14000), 0x64000640, 0x40A00038, 0x43A00000,
                       0, 0, 0}}}));
}

// With a single word to receive, a row keeps just its opening delay_xpic. The second one, present
// in the longer transfers, would have no cycles to cover.
void one_word_multicast_omits_zero_length_xpic_stage() {
  const Topology topology = Topology::quarn();
  // Tiles 1 to 1471, which is each tile except the sender, 0.
  std::vector<std::uint16_t> everyone(1471);
  for (std::size_t i = 0; i < everyone.size(); ++i) everyone[i] = static_cast<std::uint16_t>(i + 1);
  const auto plan = topology.multicast(0, everyone, 1, 0);
  ASSERT_OK(plan);
  EXPECT_EQ(plan->sender, (ExchangeRow{0x41800003, delay(72), *encode_send(0, 3, 0), 0x43A00000, 0, 0, 0, 0, 0}));
  ASSERT_EQ(plan->receivers.size(), everyone.size());
  for (const ExchangeRow& row : plan->receivers) {
    const auto xpic_words =
        std::count_if(row.begin(), row.end(), [](std::uint32_t word) { return (word & 0xFC000000) == 0x64000000; });
    ASSERT_EQ(xpic_words, 1);
    ASSERT_EQ(row[1] & 0xFC000000, 0x64000000u);
    ExchangeRow patched = row;
    // Patching may change address bits but not the time the row takes, so the cycle counts before
    // and after must agree.
    ASSERT_OK(patch_receiver_address(patched, 0x50000));
    ASSERT_EQ(plan_event_cycles(row), plan_event_cycles(patched));
    // Searching from the back skips the zero padding and finds the row's last real word.
    const auto last = std::find_if(row.rbegin(), row.rend(), [](std::uint32_t word) { return word != 0; });
    ASSERT_EQ(*last, 0x43A00000u);
  }
}

void single_receiver_uses_the_directional_send_route() {
  const Topology topology = Topology::quarn();
  const std::uint16_t one[] = {1};
  const std::uint16_t two[] = {1, 2};
  const auto unicast = topology.multicast(0, one, 16, 0);
  const auto fanout = topology.multicast(0, two, 16, 0);
  ASSERT_OK(unicast);
  ASSERT_OK(fanout);
  // The low three bits of the send word differ with the receiver set: 1 for the lone receiver, 3
  // as soon as there are two.
  EXPECT_EQ(unicast->sender[2] & 7, 1u);
  EXPECT_EQ(fanout->sender[2] & 7, 3u);
  const auto pic = [](std::uint32_t cycles) { return delay_pic(cycles, 0, 0x14000); };
  const auto xpic = [](std::uint32_t cycles) { return delay_xpic(cycles, 0, 0x640); };
  EXPECT_EQ(*unicast, (MulticastPlan{{0x41800003, delay(27), *encode_send(15, 1, 0), 0x43A00000, 0, 0, 0, 0, 0},
                                     {{0x41800003, 0x64000000, xpic(15), pic(35), delay(20), 0x43A00000, 0, 0, 0}}}));
  // A delay of n takes n + 1 cycles, so the two receiver rows last 4 + 16 + 36 + 21 = 77 and 1 +
  // 16 + 38 + 21 = 76 cycles.
  EXPECT_EQ(*fanout,
            (MulticastPlan{{0x41800003, delay(30), *encode_send(15, 3, 0), 0x43A00000, 0, 0, 0, 0, 0},
                           {{0x41800003, delay_xpic(3, 0, 0), xpic(15), pic(35), delay(20), 0x43A00000, 0, 0, 0},
                            {0x41800003, 0x64000000, xpic(15), pic(37), delay(20), 0x43A00000, 0, 0, 0}}}));
}

void validates_limits_and_patches_addresses() {
  const Topology topology = Topology::quarn();
  EXPECT_ERROR(topology.point_to_point(0, 1, 0), ExchangeError::Count(0));
  const std::uint16_t repeated[] = {1, 1};
  EXPECT_ERROR(topology.multicast(0, repeated, 1, 0), ExchangeError::ReceiverSet());

  const std::uint16_t one[] = {274};
  auto plan = topology.multicast(0, one, 65, 0);
  ASSERT_OK(plan);
  ASSERT_EQ(plan->receivers.size(), 1u);
  ASSERT_OK(patch_sender_address(plan->sender, 0x52040));
  ASSERT_OK(patch_receiver_address(plan->receivers[0], 0x53080));
  // Addresses are stored in words, not bytes: 0x52040 / 4 = 0x14810, which shifted left by 3 is
  // 0xA4080.
  EXPECT_EQ(plan->sender[2] & 0x001FFFF8, 0x000A4080u);
  // Here 0x53080 / 4 = 0x14C20, and the low 13 bits of that are 0xC20.
  EXPECT_EQ(plan->receivers[0][2] & 0x1FFF, 0xC20u);
  EXPECT_EQ(plan->sender[2], *encode_send(63, 1, 0x52040 / 4));
  EXPECT_EQ(plan->receivers[0][2], delay_pic(51, 0, 0x14000 + 0xC20));
}

void finalizes_point_receiver_for_direct_execution() {
  const Topology topology = Topology::quarn();
  const auto plan = topology.point_to_point(274, 1286, 64);
  ASSERT_OK(plan);
  EXPECT_EQ(plan->receiver, (ExchangeRow{0x00000001, 0x41800003, 0x641C0000, 0x61980000, delay_xpic(11, 0, 0x640),
                                         0x40A00038, 0x43A00000, 0, 0}));
  const auto source = topology.physical(274);
  ASSERT_OK(source);
  ASSERT_EQ(*source, 9);
  // Finalizing drops the leading 0x00000001, moves the other words up one place and puts the
  // sender's physical number, 9, in the low bits of what was 0x641C0000. A zero fills the slot
  // freed at the end.
  const auto executable = finalize_point_receiver(plan->receiver, *source);
  ASSERT_OK(executable);
  EXPECT_EQ((*executable)[0], 0x41800003u);
  EXPECT_EQ((*executable)[1] & 0x1FFF, 9u);
  EXPECT_EQ((*executable)[5], 0x43A00000u);
  EXPECT_EQ(*executable, (ExchangeRow{0x41800003, delay_xpic(112, 0, 9), 0x61980000, delay_xpic(11, 0, 0x640),
                                      0x40A00038, 0x43A00000, 0, 0, 0}));
}

void plan_offsets_extend_beyond_route_timing_fields() {
  const Topology topology = Topology::quarn();
  const std::uint16_t two[] = {1, 2};
  auto plan = topology.multicast(0, two, 4096, 0);
  ASSERT_OK(plan);
  ASSERT_EQ(plan->receivers.size(), 2u);
  for (ExchangeRow* row : {&plan->sender, &plan->receivers[0]}) {
    const auto before = plan_event_cycles(*row);
    ASSERT_OK(before);
    // The row is changed in place, so its old length has to be read before this call.
    ASSERT_OK(offset_plan(*row, 5000));
    const auto after = plan_event_cycles(*row);
    ASSERT_OK(after);
    EXPECT_EQ(*after, *before + 5000);
  }
  // The offset becomes a delay word of its own after the first word, and the rest of the row moves
  // down unchanged. The 4096 words are still 64 in the first send word and 4032 in the second.
  EXPECT_EQ(plan->sender, (ExchangeRow{0x41800003, delay(4999), delay(30), *encode_send(63, 3, 0),
                                       send_off(4096 - 65, 3, 0), 0x43A00000, 0, 0, 0}));
  // Adding 5000 to the 3 in delay_xpic would not fit its cycle field, which ends at 4095, hence
  // the separate delay(4999).
  EXPECT_EQ(plan->receivers[0], (ExchangeRow{0x41800003, delay(4999), delay_xpic(3, 0, 0), delay_pic(51, 0, 0x14000),
                                             delay_xpic(4096 - 53, 0, 0x640), 0x40A00038, 0x43A00000, 0, 0}));
}

}  // namespace tests
