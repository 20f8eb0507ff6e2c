/*
 * Checks the instruction decoder against the encoders in both directions. Words built from known
 * operands must decode to those operands, and decoded operands must encode back to the same word.
 * The round trips share one helper, which compares the decoded fields first and then rebuilds the
 * word through the public encoders, while the field-limit tests draw their operands from one table
 * of edge values. Further tests pin literal words, words that must stay data, a sweep over the
 * 32-bit space and the printed text.
 */
#include <velquor/decoding.hpp>

#include "support/expected.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace velquor {
namespace {

using K = InstructionKind;

// Rebuilds a word from decoded operands with the public encoders only.
std::uint32_t reencode(const DecodedInstruction& d) {
  // Encoders that return a result are unwrapped with value(), which throws when there is no word,
  // so a decoded operand such an encoder refuses fails the test instead of passing unnoticed.
  switch (d.kind) {
    case K::RowEntry: return ROW_ENTRY_INSTRUCTION;
    case K::SyncAll: return SYNC_ALL_INSTRUCTION;
    case K::SyncHost: return SYNC_HOST_INSTRUCTION;
    case K::HostExchangeSync: return HOST_EXCHANGE_SYNC_INSTRUCTION;
    case K::Branch: return br_m(d.reg);
    case K::Put: return encode_put_special_m(d.special, d.reg).value();
    case K::Call: return encode_call_m_immediate(d.return_register, d.target_address).value();
    case K::Setzi: return setzi_m(d.reg, d.immediate);
    case K::Send: return encode_send(d.count_minus_one, d.direction, d.base_word).value();
    case K::SendOff: return send_off(d.count_minus_one, d.direction, d.base_word);
    case K::Delay: return delay(d.cycles);
    case K::PicDelay: return delay_pic(d.a, d.b, d.c);
    case K::XpicDelay: return delay_xpic(d.a, d.b, d.c);
    case K::Data: return d.word;
  }
  // A kind without a case above lands here and compares equal to its own word whatever its
  // operands are, so a new kind needs its own case for the round trip to prove anything.
  return d.word;
}

// Decodes `word`, expects `expected` (its word filled in here), and expects
// the decoded operands to re-encode to the same word.
void expect_round_trip(std::uint32_t word, DecodedInstruction expected) {
  // Callers name just the operands they care about; the others are expected at their default
  // values.
  expected.word = word;
  const DecodedInstruction decoded = decode_instruction(word);
  EXPECT_EQ(decoded, expected) << std::hex << "word 0x" << word << " decoded as " << decoded;
  EXPECT_EQ(reencode(decoded), word) << std::hex << "word 0x" << word;
}

// Values at and around the limits of a field of `width` bits.
std::vector<std::uint32_t> limits(unsigned width) {
  // A width without a case yields an empty list, and a loop over it runs zero times without
  // failing, so add a case here before using a new width.
  switch (width) {
    case 1: return {0u, 1u};
    case 3: return {0u, 1u, 6u, 7u};
    case 4: return {0u, 1u, 14u, 15u};
    case 6: return {0u, 1u, 62u, 63u};
    case 7: return {0u, 1u, 126u, 127u};
    case 8: return {0u, 1u, 254u, 255u};
    case 11: return {0u, 1u, 0x7FEu, 0x7FFu};
    // 63 and 64 straddle the low six bits. The send-off count is stored in two halves of six bits,
    // and this step is where it carries from one half into the other.
    case 12: return {0u, 1u, 63u, 64u, 0xFFEu, 0xFFFu};
    case 13: return {0u, 1u, 0x1FFEu, 0x1FFFu};
    case 18: return {0u, 1u, 0x3FFFEu, 0x3FFFFu};
    case 19: return {0u, 1u, 0x7FFFEu, 0x7FFFFu};
    case 20: return {0u, 1u, 0xFFFFEu, 0xFFFFFu};
    default: return {};
  }
}

TEST(Decoding, BranchPutCallSetziRoundTripAtFieldLimits) {
  for (const std::uint32_t reg : limits(4)) {
    const auto r = static_cast<std::uint8_t>(reg);
    expect_round_trip(br_m(r), {.kind = K::Branch, .reg = r});
    for (const std::uint32_t special : limits(8)) {
      const auto s = static_cast<std::uint8_t>(special);
      expect_round_trip(encode_put_special_m(s, r).value(), {.kind = K::Put, .reg = r, .special = s});
    }
    for (const std::uint32_t target_word : limits(19)) {
      // The call field holds a word index while the encoder takes a byte address, so the largest
      // index 0x7FFFF becomes 0x1FFFFC.
      const std::uint32_t target = target_word * 4;
      expect_round_trip(encode_call_m_immediate(r, target).value(),
                        {.kind = K::Call, .return_register = r, .target_address = target});
    }
    for (const std::uint32_t immediate : limits(20)) {
      expect_round_trip(setzi_m(r, immediate), {.kind = K::Setzi, .reg = r, .immediate = immediate});
    }
  }
}

TEST(Decoding, SendAndSendOffRoundTripAtFieldLimits) {
  for (const std::uint32_t direction : limits(3)) {
    for (const std::uint32_t count : limits(6)) {
      for (const std::uint32_t base : limits(18)) {
        expect_round_trip(encode_send(count, direction, base).value(),
                          {.kind = K::Send, .count_minus_one = count, .direction = direction, .base_word = base});
      }
    }
    // The send-off trades base bits for count bits: 12 and 11 here against 6 and 18 for the plain
    // send.
    for (const std::uint32_t count : limits(12)) {
      for (const std::uint32_t base : limits(11)) {
        expect_round_trip(send_off(count, direction, base),
                          {.kind = K::SendOff, .count_minus_one = count, .direction = direction, .base_word = base});
      }
    }
  }
}

TEST(Decoding, DelaysRoundTripAtFieldLimits) {
  for (const std::uint32_t cycles : limits(19)) {
    expect_round_trip(delay(cycles), {.kind = K::Delay, .cycles = cycles});
  }
  for (const std::uint32_t b : limits(1)) {
    for (const std::uint32_t a : limits(7)) {
      for (const std::uint32_t c : limits(18)) {
        expect_round_trip(delay_pic(a, b, c), {.kind = K::PicDelay, .a = a, .b = b, .c = c});
      }
    }
    for (const std::uint32_t a : limits(12)) {
      for (const std::uint32_t c : limits(13)) {
        expect_round_trip(delay_xpic(a, b, c), {.kind = K::XpicDelay, .a = a, .b = b, .c = c});
      }
    }
  }
}

TEST(Decoding, MaskedOperandsDecodeAsTheirLowBits) {
  // Each nonzero operand in this test has only bits above its field, so it must come back as zero:
  // 0x80000 is bit 19, one past the 19-bit delay field, and direction 8 is bit 3, one past a 3-bit
  // field.
  expect_round_trip(delay(0x80000), {.kind = K::Delay, .cycles = 0});
  expect_round_trip(send_off(0x1000, 8, 0x800), {.kind = K::SendOff});
  expect_round_trip(delay_xpic(0x1000, 2, 0x2000), {.kind = K::XpicDelay});
  expect_round_trip(delay_pic(0x80, 2, 0x40000), {.kind = K::PicDelay});
}

TEST(Decoding, ReferenceWordsOfPlansAndHostPrograms) {
  expect_round_trip(0x40A00086, {.kind = K::Delay, .cycles = 134});
  // The advance is one more than the encoded delay: 134 + 1 = 135.
  EXPECT_EQ(instruction_advance(0x40A00086), 135u);
  // The count 4083 is 0xFF3. Its low six bits, 0x33, sit at bits 21 to 26 and its high six, 0x3F,
  // at bits 14 to 19, with the fixed bit 20 between them.
  expect_round_trip(0x766FC001, {.kind = K::SendOff, .count_minus_one = 4083, .direction = 1});
  expect_round_trip(0x78400003, {.kind = K::Send, .count_minus_one = 2, .direction = 3});
  expect_round_trip(0x782A0243, {.kind = K::Send, .count_minus_one = 1, .direction = 3, .base_word = 0x50120 / 4});
  expect_round_trip(0x641C0000, {.kind = K::XpicDelay, .a = 112});
  expect_round_trip(0x64008640, {.kind = K::XpicDelay, .a = 2, .c = 0x640});
  expect_round_trip(0x61814000, {.kind = K::PicDelay, .a = 48, .c = 0x14000});
  expect_round_trip(0x438080A0, {.kind = K::Put, .reg = 8, .special = 0xA0});
  expect_round_trip(0x19800640, {.kind = K::Setzi, .reg = 8, .immediate = 0x640});
  expect_round_trip(0x18A13040, {.kind = K::Call, .return_register = 10, .target_address = 0x4C100});
  expect_round_trip(0x43A00000, {.kind = K::Branch, .reg = 10});
  expect_round_trip(0x41800003, {.kind = K::RowEntry});
  expect_round_trip(0x41800007, {.kind = K::SyncAll});
  expect_round_trip(0x4180000F, {.kind = K::SyncHost});
  expect_round_trip(0x41800000, {.kind = K::HostExchangeSync});
  // Evaluated by the compiler, so the decoder has to stay usable in constant expressions for this
  // file to build.
  static_assert(decode_instruction(0x40A00086).cycles == 134);
}

TEST(Decoding, WordsWhoseFixedBitsMatchNoLayoutAreData) {
  for (const std::uint32_t word : {
           0x00000000u, 0x00000001u, 0xFFFFFFFFu,
           0x43000001u,  // branch with a nonzero low field that is not the put pattern
           0x43A80000u,  // branch with bit 19 set
           0x43007000u,  // put pattern with bit 15 clear
           0x18080000u,  // call with bit 19 set
           0x70100000u,  // send-off with bit 20 set
           0x41800001u,  // sync form without a name
           0x40C00000u,  // delay's neighbour: bits 19 to 31 are 0x818
       }) {
    // Re-encoding data returns the word itself, so the real check here is that the kind is Data.
    expect_round_trip(word, {.kind = K::Data});
  }
}

// Every word that decodes to a kind must be exactly what that kind's encoder
// makes of the decoded operands: the decoder never drops or invents a bit.
TEST(Decoding, DecodedKindsReencodeExactlyAcrossTheWordSpace) {
  std::uint64_t decoded = 0;
  // The counter is 64 bits wide because a 32-bit one would wrap and never exceed the limit. The
  // odd step keeps the low bits changing, and about 4.2 million words are visited.
  for (std::uint64_t word = 0; word <= 0xFFFFFFFFu; word += 1021) {
    const DecodedInstruction d = decode_instruction(static_cast<std::uint32_t>(word));
    // Data would re-encode to itself trivially, so it is neither compared nor counted.
    if (d.kind == K::Data) continue;
    ++decoded;
    ASSERT_EQ(reencode(d), word) << std::hex << "word 0x" << word << " decoded as " << d;
  }
  // Keeps the sweep from passing because too much decodes as data. Send has 27 operand bits,
  // giving about 2^27 / 1021 = 131,000 hits; send-off and the two pic delays have 26 bits each,
  // about 65,700 hits apiece. Losing any of these four kinds drops the total below the limit.
  EXPECT_GT(decoded, 300000u);
}

TEST(Decoding, TextNamesFixedWordsAndSpellsOperands) {
  // The text shows a send's real word count and byte address, not the raw fields: 0x782A0243 holds
  // count 1 and base word 0x14048, printed as 2 and 0x50120. A delay prints its field unchanged. A
  // branch through register 10 prints under a fixed name, though it still decodes as a Branch.
  const struct {
    std::uint32_t word;
    const char* text;
  } cases[] = {
      {0x41800003, "ROW_ENTRY_INSTRUCTION"},
      {0x43A00000, "ROW_RETURN_INSTRUCTION"},
      {0x41800007, "SYNC_ALL_INSTRUCTION"},
      {0x4180000F, "SYNC_HOST_INSTRUCTION"},
      {0x41800000, "HOST_EXCHANGE_SYNC_INSTRUCTION"},
      {0x40A00086, "delay 134"},
      {0x78400001, "send count=3 dir=1 addr=0x0"},
      {0x782A0243, "send count=2 dir=3 addr=0x50120"},
      {0x766FC001, "send_off count=4084 dir=1 addr=0x0"},
      {0x61814000, "delay_pic 48 flag=0 operand=0x14000"},
      {0x64008640, "delay_xpic 2 flag=0 operand=0x640"},
      {0x438080A0, "put special=0xA0 reg=8"},
      {0x19800640, "setzi reg=8 imm=0x640"},
      {0x18A13040, "call ret=10 target=0x4C100"},
      {0x43300000, "br reg=3"},
      {0x70100000, ".word 0x70100000"},
      {0x00000001, ".word 0x00000001"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(disassemble(c.word), c.text);
    std::ostringstream streamed;
    // The stream operator must give the same text as disassemble, and the failure messages of the
    // tests above print through it.
    streamed << decode_instruction(c.word);
    EXPECT_EQ(streamed.str(), c.text);
  }
}

}  // namespace
}  // namespace velquor
