/*
 * Checks the single-word instruction encoders by pulling operand fields back out of the encoded
 * words, comparing whole words, and stepping past a field's limit to get an error.
 */
#include "checks.hpp"

#include "../support/expected.hpp"

namespace tests {

using namespace velquor;

void encodes_supervisor_send_fields() {
  // The operands land at bits 21, 0 and 3: 1 << 21, plus 3, plus 0x14079 << 3, which is 0xA03C8,
  // on top of 0x78000000 gives 0x782A03CB.
  EXPECT_EQ(encode_send(1, 3, 0x14079), 0x782A03CBu);
  EXPECT_EQ(encode_send(1, 3, 0x1407B), 0x782A03DBu);
  EXPECT_EQ(send_address(0x782A03CB), 4u * 0x14079);
  EXPECT_EQ(send_address(0x782A03DB), 4u * 0x1407B);
  const auto send_error = ExchangeError::Schedule("send instruction operand");
  EXPECT_ERROR(encode_send(64, 3, 0), send_error);
  EXPECT_ERROR(encode_send(1, 8, 0), send_error);
  EXPECT_ERROR(encode_send(1, 3, 0x40000), send_error);
}

void scalar_instruction_encoders_preserve_operands_and_reject_overflow() {
  const auto setzi = encode_setzi_m(15, 0xFFFFF);
  ASSERT_OK(setzi);
  EXPECT_EQ((*setzi >> 20) & 0xF, 15u);
  EXPECT_EQ(*setzi & 0xFFFFF, 0xFFFFFu);

  const auto put = encode_put_special_m(0xA6, 8);
  ASSERT_OK(put);
  EXPECT_EQ((*put >> 20) & 0xF, 8u);
  EXPECT_EQ(*put & 0xFF, 0xA6u);
  EXPECT_EQ(*put, 0x438080A6u);

  const auto branch = encode_br_m(10);
  ASSERT_OK(branch);
  EXPECT_EQ((*branch >> 20) & 0xF, 10u);
  EXPECT_EQ(*branch, ROW_RETURN_INSTRUCTION);

  const auto call = encode_call_m_immediate(10, 0x4C100);
  ASSERT_OK(call);
  EXPECT_EQ((*call >> 20) & 0xF, 10u);
  // The call stores a word address, 0x4C100 / 4 = 0x13040, in 19 bits. So 2 is refused below for
  // not being a multiple of 4, and 0x200000 for needing a 20th bit.
  EXPECT_EQ((*call & 0x7FFFF) * 4, 0x4C100u);

  EXPECT_FALSE(encode_setzi_m(16, 0).has_value());
  EXPECT_FALSE(encode_setzi_m(0, 0x100000).has_value());
  EXPECT_FALSE(encode_put_special_m(0, 16).has_value());
  EXPECT_FALSE(encode_br_m(16).has_value());
  EXPECT_FALSE(encode_call_m_immediate(16, 0).has_value());
  EXPECT_FALSE(encode_call_m_immediate(0, 2).has_value());
  EXPECT_FALSE(encode_call_m_immediate(0, 0x200000).has_value());
}

}  // namespace tests
