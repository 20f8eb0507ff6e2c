/*
 * Checks 32-bit instruction words bit for bit. The raw encoders cut wide operands down to their
 * fields, while the encode_ functions return an ExchangeError instead, and both are compared with
 * literal words. Words then go through instruction_advance, which reads a word's advance, and
 * set_instruction_advance, which rewrites it in place. Errors are compared by variant and payload
 * and, in one test, by their printed text.
 */
#include <velquor/encoding.hpp>

#include "support/expected.hpp"

#include <sstream>
#include <string>

namespace {

using namespace velquor;

// Canonical words pinned at compile time.
static_assert(br_m(10) == ROW_RETURN_INSTRUCTION);
static_assert(put_special_from_m8(160) == 0x438080A0);
// 0x78000000 | 1 << 21 | 0x14079 << 3 | 3: the third operand lands above the three bits of the
// second and adds 0xA03C8.
static_assert(*encode_send(1, 3, 0x14079) == 0x782A03CB);
// The word is send_off(4083, 1, 0), whose count is stored in two halves: the low six bits, 51, at
// bit 21 and the high six, 63, at bit 14. Read back, 63 * 64 + 51 = 4083, and the advance is one
// more.
static_assert(instruction_advance(0x766FC001) == 4084);

std::string debug_text(const ExchangeError& error) {
  std::ostringstream out;
  out << error;
  return out.str();
}

TEST(ExchangeError, EqualityComparesVariantAndPayload) {
  // A local array has another address than the literal, so the equality below holds only if the
  // text is compared and not the pointer.
  const char copy[] = "setzi operand";
  EXPECT_EQ(ExchangeError::Schedule("setzi operand"), ExchangeError::Schedule(copy));
  EXPECT_NE(ExchangeError::Schedule("setzi operand"), ExchangeError::Schedule("call operand"));
  EXPECT_NE(ExchangeError::Count(0), ExchangeError::Count(4149));
  // Same number, different variant: the payload alone must not decide equality.
  EXPECT_NE(ExchangeError::Count(5), ExchangeError::Address(5));
  EXPECT_NE(ExchangeError::ReceiverSet(), ExchangeError::HostPacket());
  EXPECT_EQ(ExchangeError::Tile(7), ExchangeError::Tile(7));
}

TEST(ExchangeError, DebugText) {
  EXPECT_EQ(debug_text(ExchangeError::Tile(1472)), "Tile(1472)");
  EXPECT_EQ(debug_text(ExchangeError::DuplicateTile()), "DuplicateTile");
  EXPECT_EQ(debug_text(ExchangeError::Count(4294967295u)), "Count(4294967295)");
  EXPECT_EQ(debug_text(ExchangeError::ReceiverSet()), "ReceiverSet");
  EXPECT_EQ(debug_text(encode_br_m(16).error()), "Schedule(\"branch register\")");
  // Quotes, backslashes and newlines come out escaped, so the raw string expects a backslash
  // followed by n and the printed error stays on one line.
  EXPECT_EQ(debug_text(ExchangeError::Schedule("a \"quoted\"\\ text\n")), R"(Schedule("a \"quoted\"\\ text\n"))");
  EXPECT_EQ(debug_text(ExchangeError::Address(0x50002)), "Address(327682)");
  EXPECT_EQ(debug_text(ExchangeError::HostPacket()), "HostPacket");
}

TEST(RawEncoders, GoldenWords) {
  struct Case {
    const char* what;
    std::uint32_t word;
    std::uint32_t expected;
  };
  // The rows with oversized operands check that nothing leaks into neighbouring bits: 0x80000 has
  // only bit 19 set, one above the 19-bit field of delay, so the result is the same as for 0.
  const Case cases[] = {
      {"delay(134)", delay(134), 0x40A00086},
      {"delay(0)", delay(0), 0x40A00000},
      {"delay(0x80000) masks to 19 bits", delay(0x80000), 0x40A00000},
      {"send_off(4083, 1, 0)", send_off(4083, 1, 0), 0x766FC001},
      {"send_off(0, 2, 0)", send_off(0, 2, 0), 0x70000002},
      {"send_off all fields set", send_off(0xFFF, 7, 0x7FF), 0x77EFFFFF},
      {"send_off masks wide operands", send_off(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF), 0x77EFFFFF},
      {"delay_xpic(112, 0, 0)", delay_xpic(112, 0, 0), 0x641C0000},
      {"delay_xpic(2, 0, 0x640)", delay_xpic(2, 0, 0x640), 0x64008640},
      {"delay_xpic(4095, 0, 0x640)", delay_xpic(4095, 0, 0x640), 0x67FFC640},
      {"delay_xpic masks wide operands", delay_xpic(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF), 0x67FFFFFF},
      {"delay_pic(48, 0, 0)", delay_pic(48, 0, 0), 0x61800000},
      {"delay_pic(58, 0, 0)", delay_pic(58, 0, 0), 0x61D00000},
      {"delay_pic masks wide operands", delay_pic(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF), 0x63FFFFFF},
      {"put_special_from_m8(160)", put_special_from_m8(160), 0x438080A0},
      {"put_special_from_m8(0xA6)", put_special_from_m8(0xA6), 0x438080A6},
      {"setzi_m(8, 0x640)", setzi_m(8, 0x640), 0x19800640},
      {"setzi_m(15, 0xFFFFF)", setzi_m(15, 0xFFFFF), 0x19FFFFFF},
      {"br_m(10)", br_m(10), 0x43A00000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.word, c.expected);
  }
}

TEST(ValidatingEncoders, AcceptLimitsAndRejectOnePast) {
  EXPECT_EQ(encode_send(2, 1, 0), 0x78400001u);
  EXPECT_EQ(encode_send(63, 2, 0), 0x7FE00002u);
  EXPECT_EQ(encode_send(63, 7, 0x3FFFF), 0x7FFFFFFFu);
  EXPECT_EQ(encode_setzi_m(15, 0xFFFFF), 0x19FFFFFFu);
  EXPECT_EQ(encode_put_special_m(255, 15), 0x43F080FFu);
  EXPECT_EQ(encode_put_special_m(160, 8), put_special_from_m8(160));
  EXPECT_EQ(encode_br_m(15), 0x43F00000u);
  // The target is stored divided by four: 0x1FFFFC >> 2 = 0x7FFFF fills the 19-bit field, and
  // 0x4C100 >> 2 = 0x13040 in the next case.
  EXPECT_EQ(encode_call_m_immediate(15, 0x1FFFFC), 0x18F7FFFFu);
  EXPECT_EQ(encode_call_m_immediate(10, 0x4C100), 0x18A13040u);

  const auto send = ExchangeError::Schedule("send instruction operand");
  EXPECT_ERROR(encode_send(0xFFFFFFFF, 0, 0), send);
  EXPECT_ERROR(encode_send(0, 0xFFFFFFFF, 0), send);
  EXPECT_ERROR(encode_send(0, 0, 0xFFFFFFFF), send);
  EXPECT_ERROR(encode_setzi_m(255, 0), ExchangeError::Schedule("setzi operand"));
  EXPECT_ERROR(encode_setzi_m(0, 0xFFFFFFFF), ExchangeError::Schedule("setzi operand"));
  EXPECT_ERROR(encode_put_special_m(0, 16), ExchangeError::Schedule("put source register"));
  EXPECT_ERROR(encode_br_m(16), ExchangeError::Schedule("branch register"));
  EXPECT_ERROR(encode_call_m_immediate(16, 0), ExchangeError::Schedule("call operand"));
  // 2 is in range but not a multiple of four, so the stored form can't hold it; 0x200000 is the
  // first multiple past the limit.
  EXPECT_ERROR(encode_call_m_immediate(0, 2), ExchangeError::Schedule("call operand"));
  EXPECT_ERROR(encode_call_m_immediate(0, 0x200000), ExchangeError::Schedule("call operand"));
  EXPECT_ERROR(encode_call_m_immediate(0, 0xFFFFFFFC), ExchangeError::Schedule("call operand"));
}

// The stored count is one less than the advance, so a delay field of 134 reads as 135 and an empty
// one as 1. A word of no timed kind gives 0; 0x40A80000 differs from a delay only in the bit just
// above the field and must still give 0.
TEST(InstructionAdvance, ReadsEachTimedKind) {
  struct Case {
    std::uint32_t word;
    std::uint32_t advance;
  };
  const Case cases[] = {
      {0x40A00086, 135},  {0x40A00000, 1}, {0x40A7FFFF, 524288}, {0x61800000, 49}, {0x641C0000, 113},
      {0x67FFC640, 4096}, {0x64000640, 1}, {0x78400001, 3},      {0x7FE00002, 64}, {0x782A03CB, 2},
      {0x766FC001, 4084}, {0x70000002, 1}, {0x41800003, 0},      {0x43A00000, 0},  {0x19FFFFFF, 0},
      {0x40A80000, 0},    {0x68000000, 0}, {0x00000000, 0},      {0xFFFFFFFF, 0},  {0x7FFFFFFF, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.word);
    EXPECT_EQ(instruction_advance(c.word), c.advance);
  }
}

TEST(SetInstructionAdvance, RewritesOnlyTheAdvanceField) {
  struct Case {
    std::uint32_t word;
    std::uint32_t advance;
    std::uint32_t expected;
  };
  // An advance is stored less one, so 0x80000 becomes 0x7FFFF and still fits. For 0x6187FFFF the
  // field at bit 19 goes from 48 to 1 while the 19 bits below it stay set, which gives 0x600FFFFF.
  const Case cases[] = {
      {0x40A00086, 1, 0x40A00000}, {0x40A00086, 0x80000, 0x40A7FFFF}, {0x61800000, 128, delay_pic(127, 0, 0)},
      {0x61800000, 1, 0x60000000}, {0x64008640, 4096, 0x67FFC640},    {0x64008640, 1, 0x64000640},
      {0x6187FFFF, 2, 0x600FFFFF}, {0x67FFFFFF, 1, 0x64003FFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.word << " to " << std::dec << c.advance);
    std::uint32_t word = c.word;
    ASSERT_OK(set_instruction_advance(word, c.advance));
    EXPECT_EQ(word, c.expected);
  }
}

TEST(SetInstructionAdvance, FailuresLeaveTheWord) {
  struct Case {
    std::uint32_t word;
    std::uint32_t advance;
    ExchangeError error;
  };
  // Zero is refused before the kind of word matters: 0x41800003 is no delay, yet its error is the
  // zero one. A send has an advance that can be read but not set.
  const Case cases[] = {
      {0x40A00086, 0x80001, ExchangeError::Schedule("delay advance overflow")},
      {0x61800000, 129, ExchangeError::Schedule("PIC delay advance overflow")},
      {0x64008640, 4097, ExchangeError::Schedule("XPIC delay advance overflow")},
      {0x78400001, 1, ExchangeError::Schedule("first scheduled event is not a delay")},
      {0x766FC001, 5, ExchangeError::Schedule("first scheduled event is not a delay")},
      {0x41800003, 0, ExchangeError::Schedule("zero event advance")},
      {0x40A00086, 0, ExchangeError::Schedule("zero event advance")},
      {0x40A00086, 0xFFFFFFFF, ExchangeError::Schedule("delay advance overflow")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.word << " to " << std::dec << c.advance);
    std::uint32_t word = c.word;
    EXPECT_ERROR(set_instruction_advance(word, c.advance), c.error);
    // The word is passed by reference, so a failed call must not leave it partly rewritten.
    EXPECT_EQ(word, c.word);
  }
}

TEST(SetInstructionAdvance, EveryAdvanceReadsBack) {
  struct Kind {
    std::uint32_t word;
    std::uint32_t largest;
    std::uint32_t field;
  };
  // Each starting word has bits set outside its field, so the masked comparison in the loop
  // catches a rewrite that disturbs them.
  const Kind kinds[] = {
      {0x40A00086, 0x80000, 0x0007FFFF}, {0x617DFFFF, 128, 0x03F80000}, {0x67802ABC, 4096, 0x03FFC000}};
  for (const Kind& kind : kinds) {
    for (std::uint32_t advance = 1; advance <= kind.largest; ++advance) {
      std::uint32_t word = kind.word;
      ASSERT_OK(set_instruction_advance(word, advance));
      ASSERT_EQ(instruction_advance(word), advance);
      ASSERT_EQ(word & ~kind.field, kind.word & ~kind.field);
    }
  }
}

}  // namespace
