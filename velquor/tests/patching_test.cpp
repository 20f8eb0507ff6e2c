/*
 * Checks the edits made to finished exchange rows: writing a tile address into a sender or
 * receiver row, inserting a delay in front of a whole plan, and turning a planned receiver row
 * into one that can run. The in-place edits leave the row as it was when they fail. A planned
 * receiver row starts with an index word that finalizing removes, and a nonzero plan offset is
 * refused until that has been done.
 */
#include <velquor/planning.hpp>
#include <velquor/scheduling.hpp>

#include "support/expected.hpp"

namespace {

using namespace velquor;

// Point-to-point 0 -> 1286, 3 words.
constexpr ExchangeRow SENDER{0x41800003, 0x40A00086, 0x78400001, 0x43A00000};
// Word 0 is not an instruction but the index of the word that takes the source tile, counted in
// the row after this header is gone.
constexpr ExchangeRow RECEIVER{0x00000001, 0x41800003, 0x641C0000, 0x64008640, 0x61800000, 0x40A00007, 0x43A00000};
constexpr ExchangeRow EXECUTABLE_RECEIVER{0x41800003, 0x641C0000, 0x64008640, 0x61800000, 0x40A00007, 0x43A00000};
constexpr std::uint32_t WINDOW_LAST = 0x50000 + 4 * 0x1FFF;

TEST(PatchSenderAddress, WritesTheFirstSendOnly) {
  ExchangeRow row = SENDER;
  ASSERT_OK(patch_sender_address(row, 0x52040));
  EXPECT_EQ(row[2], *encode_send(2, 1, 0x52040 / 4));
  ASSERT_OK(patch_sender_address(row, 0xFFFFC));  // the largest word address
  EXPECT_EQ(row[2], *encode_send(2, 1, 0x3FFFF));

  // A send-off continuation keeps its own base field.
  ExchangeRow long_row{0x41800003, 0x40A00016, 0x7FE00001, send_off(0, 3, 0), 0x43A00000};
  ASSERT_OK(patch_sender_address(long_row, 0x52040));
  EXPECT_EQ(long_row[3], send_off(0, 3, 0));
}

TEST(PatchSenderAddress, FailuresLeaveTheRow) {
  struct Case {
    ExchangeRow row;
    std::uint32_t address;
  };
  // A receiver row has no send, and a row with just a send_off does not count as having one; both
  // report the address as the error, like a misaligned or too large address.
  const Case cases[] = {
      {SENDER, 0x52040 + 2},
      {SENDER, 0x100000},
      {SENDER, 0xFFFFFFFF},
      {EXECUTABLE_RECEIVER, 0x52040},
      {ExchangeRow{0x41800003, send_off(0, 3, 0), 0x43A00000}, 0x52040},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    ExchangeRow row = c.row;
    EXPECT_ERROR(patch_sender_address(row, c.address), ExchangeError::Address(c.address));
    EXPECT_EQ(row, c.row);
  }
}

TEST(PatchReceiverAddress, WritesTheWindowWordIntoTheFirstPicDelay) {
  struct Case {
    std::uint32_t address;
    std::uint32_t word;
  };
  // 0x53080 lies 0x3080 bytes into the window, which is word 0xC20. The window word is added to
  // 0x14000, the word address of 0x50000.
  const Case cases[] = {
      {0x53080, delay_pic(48, 0, 0x14000 + 0xC20)},
      {0x50000, 0x61814000},
      {WINDOW_LAST, delay_pic(48, 0, 0x14000 + 0x1FFF)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    ExchangeRow row = EXECUTABLE_RECEIVER;
    ASSERT_OK(patch_receiver_address(row, c.address));
    EXPECT_EQ(row[3], c.word);
    // Patching again with another address is the same as patching once with it.
    ASSERT_OK(patch_receiver_address(row, 0x53080));
    EXPECT_EQ(row[3], delay_pic(48, 0, 0x14000 + 0xC20));
  }
  ExchangeRow with_header = RECEIVER;
  ASSERT_OK(patch_receiver_address(with_header, 0x53080));
  EXPECT_EQ(with_header[4], delay_pic(48, 0, 0x14000 + 0xC20));
  // Bits 13, 15 and 17 of the operand are kept.
  ExchangeRow odd{0x41800003, delay_pic(3, 1, 0x2A000), 0x43A00000};
  // The patch sets bits 14 and 16 and writes the low 13 bits: 0x2A000 with 0x14000 and window word
  // 1 gives 0x3E001.
  ASSERT_OK(patch_receiver_address(odd, 0x50004));
  EXPECT_EQ(odd[1], delay_pic(3, 1, 0x3E001));
}

TEST(PatchReceiverAddress, FailuresLeaveTheRow) {
  for (const std::uint32_t address : {0x50000u - 4, WINDOW_LAST + 4, 0x53080u + 2, 0u, 0xFFFFFFFCu}) {
    SCOPED_TRACE(address);
    ExchangeRow row = EXECUTABLE_RECEIVER;
    EXPECT_ERROR(patch_receiver_address(row, address), ExchangeError::Address(address));
    EXPECT_EQ(row, EXECUTABLE_RECEIVER);
  }
  ExchangeRow sender = SENDER;
  EXPECT_ERROR(patch_receiver_address(sender, 0x53080), ExchangeError::Address(0x53080));
  EXPECT_EQ(sender, SENDER);
}

TEST(OffsetPlan, InsertsOneDelayAfterTheEntry) {
  struct Case {
    std::uint32_t cycles;
    ExchangeRow expected;
  };
  // A delay lasts one cycle more than its operand, so the operand is the offset less one, and
  // 0x80000 is the largest offset that fits. The 138 below is 135 cycles for 0x40A00086 and three
  // for the send.
  const Case cases[] = {
      {5000, {0x41800003, delay(4999), 0x40A00086, 0x78400001, 0x43A00000}},
      {1, {0x41800003, 0x40A00000, 0x40A00086, 0x78400001, 0x43A00000}},
      {0x80000, {0x41800003, 0x40A7FFFF, 0x40A00086, 0x78400001, 0x43A00000}},
      {0, SENDER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cycles);
    ExchangeRow row = SENDER;
    ASSERT_OK(offset_plan(row, c.cycles));
    EXPECT_EQ(row, c.expected);
    EXPECT_EQ(plan_event_cycles(row), 138 + c.cycles);
  }
  ExchangeRow twice = SENDER;
  ASSERT_OK(offset_plan(twice, 10));
  ASSERT_OK(offset_plan(twice, 20));
  EXPECT_EQ(twice, (ExchangeRow{0x41800003, delay(19), delay(9), 0x40A00086, 0x78400001, 0x43A00000}));

  ExchangeRow junk{1, 2, 3, 4, 5, 6, 7, 8, 9};
  // Zero cycles succeed before the entry and return are looked at, so even a row with neither
  // passes unchanged.
  ASSERT_OK(offset_plan(junk, 0));
  EXPECT_EQ(junk, (ExchangeRow{1, 2, 3, 4, 5, 6, 7, 8, 9}));

  ExchangeRow return_in_seven{0x41800003, 0x40A00000, 0x40A00000, 0x40A00000, 0x40A00000,
                              0x40A00000, 0x40A00000, 0x43A00000, 0};
  // A row has nine words, so index 7 is the last place from which the return can still move up by
  // one.
  ASSERT_OK(offset_plan(return_in_seven, 2));
  EXPECT_EQ(return_in_seven[8], 0x43A00000u);
  EXPECT_EQ(return_in_seven[1], delay(1));
}

TEST(OffsetPlan, FailuresLeaveTheRow) {
  const ExchangeRow no_return{0x41800003, 0x40A00086, 0x78400001};
  const ExchangeRow return_in_eight{0x41800003, 1, 2, 3, 4, 5, 6, 7, 0x43A00000};
  struct Case {
    ExchangeRow row;
    std::uint32_t cycles;
    ExchangeError error;
  };
  // The checks run in the order entry, return, range. A planned receiver fails the first because
  // its header sits where the entry belongs.
  const Case cases[] = {
      {RECEIVER, 1, ExchangeError::Schedule("plan offset entry")},
      {RECEIVER, 0x80001, ExchangeError::Schedule("plan offset entry")},
      {no_return, 0x80001, ExchangeError::Schedule("plan offset return")},
      {return_in_eight, 1, ExchangeError::Schedule("plan offset range")},
      {SENDER, 0x80001, ExchangeError::Schedule("plan offset range")},
      {SENDER, 0xFFFFFFFF, ExchangeError::Schedule("plan offset range")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cycles);
    ExchangeRow row = c.row;
    EXPECT_ERROR(offset_plan(row, c.cycles), c.error);
    EXPECT_EQ(row, c.row);
  }
}

TEST(FinalizePointReceiver, WritesTheSourceTileAtThePatchIndex) {
  EXPECT_EQ(finalize_point_receiver(RECEIVER, 0), EXECUTABLE_RECEIVER);
  const auto largest = finalize_point_receiver(RECEIVER, 0x1FFF);
  ASSERT_OK(largest);
  EXPECT_EQ((*largest)[1], delay_xpic(112, 0, 0x1FFF));

  ExchangeRow index_seven = RECEIVER;
  index_seven[0] = 7;
  const auto last = finalize_point_receiver(index_seven, 0x155);
  ASSERT_OK(last);
  EXPECT_EQ((*last)[7], 0x155u);
  // Dropping the header moves the other words one place forward, which leaves a zero in the last
  // slot and makes index 7 the last one that can be patched.
  EXPECT_EQ((*last)[8], 0u);

  ExchangeRow index_eight = RECEIVER;
  index_eight[0] = 8;
  const auto error = ExchangeError::Schedule("point receiver patch index");
  EXPECT_ERROR(finalize_point_receiver(index_eight, 0), error);
  EXPECT_ERROR(finalize_point_receiver(RECEIVER, 0x2000), error);
  index_eight[0] = 0xFFFFFFFF;
  EXPECT_ERROR(finalize_point_receiver(index_eight, 0), error);
}

}  // namespace
