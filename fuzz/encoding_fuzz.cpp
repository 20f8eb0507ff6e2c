// Fuzz target: the instruction encoders, the event advance fields and the
// decoder. Each input is a sequence of operations; every word built is read
// back field by field and through the decoder, any word the decoder
// recognises is rebuilt bit for bit by its encoder, and every advance
// rewrite is checked against its rules.

#include "check.hpp"
#include "values.hpp"

#include <velquor/decoding.hpp>
#include <velquor/encoding.hpp>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>

namespace {

using namespace velquor;
using velquor::fuzz::edgy_u32;
using velquor::fuzz::register_u8;

// Takes `width` bits of `word` from bit `lsb` up. `width` must stay below 32, as shifting 1u by 32
// is undefined; the widest field read here is 20 bits. For example, bits(0x43500000, 20, 4) is 5.
std::uint32_t bits(std::uint32_t word, unsigned lsb, unsigned width) { return (word >> lsb) & ((1u << width) - 1u); }

// A classification made by masks alone, kept apart from the library's InstructionKind so that the
// decoder and the advance reader can both be checked against it. `Other` stands for the words that
// carry no advance.
enum class Kind { Delay, Pic, Xpic, SendOff, Send, Other };

// The word kinds as the advance rules recognise them, in their order.
Kind kind_of(std::uint32_t word) {
  // The five patterns cannot overlap, since their top bytes are 0x40, 0x60 to 0x63, 0x64 to 0x67,
  // 0x70 to 0x77 and 0x78 to 0x7F. Here the low 19 bits are left free for the delay's own field.
  if ((word & 0xFFF80000u) == 0x40A00000u) return Kind::Delay;
  if ((word & 0xFC000000u) == 0x60000000u) return Kind::Pic;
  if ((word & 0xFC000000u) == 0x64000000u) return Kind::Xpic;
  if ((word & 0xF8000000u) == 0x70000000u) return Kind::SendOff;
  if ((word & 0xF8000000u) == 0x78000000u) return Kind::Send;
  return Kind::Other;
}

// The fields hold the advance less one, so a timed word advances by at least 1 and zero is left to
// mean an untimed word. The word 0x40A00005 gives 5 + 1 = 6.
std::uint32_t expected_advance(std::uint32_t word) {
  switch (kind_of(word)) {
    case Kind::Delay: return bits(word, 0, 19) + 1;
    case Kind::Pic: return bits(word, 19, 7) + 1;
    case Kind::Xpic: return bits(word, 14, 12) + 1;
    // The send-off's count is split, with its low six bits at bit 21 and its high six at bit 14. A
    // count field of 100 is stored as 36 and 1, read back as 36 | 64, and gives an advance of 101.
    case Kind::SendOff: return (bits(word, 21, 6) | (bits(word, 14, 6) << 6)) + 1;
    case Kind::Send: return bits(word, 21, 6) + 1;
    case Kind::Other: return 0;
  }
  return 0;
}

// The decoder reads back what the encoders wrote: a word of a known layout
// decodes to operands from which its encoder rebuilds the word bit for bit,
// and its kind agrees with the advance rules.
void check_decode(std::uint32_t word) {
  const DecodedInstruction d = decode_instruction(word);
  FUZZ_CHECK(d.word == word);
  // Decoding has to be repeatable: the same word gives equal records, unused operands included in
  // so far as the comparison covers them.
  FUZZ_CHECK(d == decode_instruction(word));
  FUZZ_CHECK(!disassemble(word).empty());
  const Kind advance_kind = kind_of(word);
  switch (d.kind) {
    case InstructionKind::RowEntry: FUZZ_CHECK(word == ROW_ENTRY_INSTRUCTION); break;
    case InstructionKind::SyncAll: FUZZ_CHECK(word == SYNC_ALL_INSTRUCTION); break;
    case InstructionKind::SyncHost: FUZZ_CHECK(word == SYNC_HOST_INSTRUCTION); break;
    case InstructionKind::HostExchangeSync: FUZZ_CHECK(word == HOST_EXCHANGE_SYNC_INSTRUCTION); break;
    // The register's range is tested on its own because br_m returns a plain word and has no way
    // to refuse a register of 16 or more.
    case InstructionKind::Branch: FUZZ_CHECK(d.reg < 16 && br_m(d.reg) == word); break;
    case InstructionKind::Put: {
      // The checked encoder can refuse, so a result must exist before it is compared. Its success
      // also shows that the decoded operands are within the encoder's ranges.
      const auto rebuilt = encode_put_special_m(d.special, d.reg);
      FUZZ_CHECK(rebuilt && *rebuilt == word);
      break;
    }
    case InstructionKind::Call: {
      const auto rebuilt = encode_call_m_immediate(d.return_register, d.target_address);
      FUZZ_CHECK(rebuilt && *rebuilt == word);
      break;
    }
    case InstructionKind::Setzi:
      FUZZ_CHECK(d.reg < 16 && d.immediate < 0x100000 && setzi_m(d.reg, d.immediate) == word);
      break;
    case InstructionKind::Send: {
      const auto rebuilt = encode_send(d.count_minus_one, d.direction, d.base_word);
      FUZZ_CHECK(rebuilt && *rebuilt == word && advance_kind == Kind::Send);
      break;
    }
    case InstructionKind::SendOff:
      FUZZ_CHECK(send_off(d.count_minus_one, d.direction, d.base_word) == word && advance_kind == Kind::SendOff);
      break;
    case InstructionKind::Delay: FUZZ_CHECK(delay(d.cycles) == word && advance_kind == Kind::Delay); break;
    case InstructionKind::PicDelay: FUZZ_CHECK(delay_pic(d.a, d.b, d.c) == word && advance_kind == Kind::Pic); break;
    case InstructionKind::XpicDelay: FUZZ_CHECK(delay_xpic(d.a, d.b, d.c) == word && advance_kind == Kind::Xpic); break;
    // For example, 0x70100000 is a send-off by its top bits and has an advance of 1, yet it
    // decodes as data, because send_off leaves bit 20 clear and could not rebuild it.
    case InstructionKind::Data:
      // Only a send-off with its reserved bit set is a timed word without a layout.
      FUZZ_CHECK(advance_kind == Kind::Other || (advance_kind == Kind::SendOff && (word & 0x00100000u) != 0));
      break;
  }
  // Every timed word but such a send-off decodes to its own kind.
  if (advance_kind == Kind::Delay) FUZZ_CHECK(d.kind == InstructionKind::Delay);
  // These tests run the other way from the switch, from the mask's kind to the decoder's. Without
  // them a timed word that decoded to some other kind could pass unnoticed.
  if (advance_kind == Kind::Pic) FUZZ_CHECK(d.kind == InstructionKind::PicDelay);
  if (advance_kind == Kind::Xpic) FUZZ_CHECK(d.kind == InstructionKind::XpicDelay);
  if (advance_kind == Kind::Send) FUZZ_CHECK(d.kind == InstructionKind::Send);
}

// Reads and rewrites the advance of `word`, checking both against the rules.
void check_advance(std::uint32_t word, std::uint32_t advance) {
  FUZZ_CHECK(instruction_advance(word) == expected_advance(word));
  check_decode(word);

  // The rewrite works in place, so it gets a copy; the untouched `word` is needed below to see
  // which bits changed.
  std::uint32_t rewritten = word;
  const auto result = set_instruction_advance(rewritten, advance);
  const Kind kind = kind_of(word);
  // Both stay zero for sends, send-offs and untimed words. A rewrite that succeeded on one of
  // those would then fail the check on `field_mask`, even though sends do have an advance that can
  // be read.
  std::uint32_t field_mask = 0;
  std::uint32_t largest = 0;
  switch (kind) {
    case Kind::Delay:
      field_mask = 0x0007FFFFu;
      // The largest advance is one more than the field's highest value: 19 bits hold up to
      // 0x7FFFF, which stands for 0x80000. The 7-bit and 12-bit fields below give 128 and 4096 in
      // the same way.
      largest = 0x80000;
      break;
    case Kind::Pic:
      field_mask = 0x03F80000u;
      largest = 128;
      break;
    case Kind::Xpic:
      field_mask = 0x03FFC000u;
      largest = 4096;
      break;
    default: break;
  }
  if (!result) {
    // A refused rewrite must leave the word as it was, so a caller can go on using it after the
    // error.
    FUZZ_CHECK(rewritten == word);
    // Zero is refused before the kind is looked at, so a zero advance on a send gives this error
    // and not the one about the first event.
    if (advance == 0) {
      FUZZ_CHECK_ERROR(result, e == ExchangeError::Schedule("zero event advance"));
    } else if (kind == Kind::Delay) {
      FUZZ_CHECK_ERROR(result, e == ExchangeError::Schedule("delay advance overflow") && advance > largest);
    } else if (kind == Kind::Pic) {
      FUZZ_CHECK_ERROR(result, e == ExchangeError::Schedule("PIC delay advance overflow") && advance > largest);
    } else if (kind == Kind::Xpic) {
      FUZZ_CHECK_ERROR(result, e == ExchangeError::Schedule("XPIC delay advance overflow") && advance > largest);
    } else {
      FUZZ_CHECK_ERROR(result, e == ExchangeError::Schedule("first scheduled event is not a delay"));
    }
    return;
  }
  FUZZ_CHECK(advance != 0 && field_mask != 0 && advance <= largest);
  // The exclusive or leaves just the changed bits, and none may lie outside the advance field.
  // Giving 0x60000000 an advance of 5 stores 4 at bit 19, making 0x60200000.
  FUZZ_CHECK(((rewritten ^ word) & ~field_mask) == 0);
  FUZZ_CHECK(kind_of(rewritten) == kind);
  FUZZ_CHECK(instruction_advance(rewritten) == advance);
}

// The checked encoder must refuse registers from 16 up and otherwise agree with br_m. Register 5
// gives 0x43500000; the zero low 20 bits matter because a put shares the top byte 0x43.
void branch(FuzzedDataProvider& input) {
  const std::uint8_t reg = register_u8(input);
  const auto word = encode_br_m(reg);
  if (reg >= 16) {
    FUZZ_CHECK(!word);
    FUZZ_CHECK_ERROR(word, e == ExchangeError::Schedule("branch register"));
    return;
  }
  FUZZ_CHECK_OK(word);
  FUZZ_CHECK(*word == br_m(reg));
  const DecodedInstruction d = decode_instruction(*word);
  FUZZ_CHECK(d.kind == InstructionKind::Branch && d.reg == reg);
  FUZZ_CHECK(bits(*word, 24, 8) == 0x43 && bits(*word, 20, 4) == reg && bits(*word, 0, 20) == 0);
  FUZZ_CHECK(instruction_advance(*word) == 0);
}

// The immediate has 20 bits, so 0xFFFFF is the largest accepted. Register 8 with 0x640 gives
// 0x19800640.
void setzi(FuzzedDataProvider& input) {
  const std::uint8_t reg = register_u8(input);
  const std::uint32_t immediate = edgy_u32(input);
  const auto word = encode_setzi_m(reg, immediate);
  if (reg >= 16 || immediate >= 0x100000) {
    FUZZ_CHECK(!word);
    FUZZ_CHECK_ERROR(word, e == ExchangeError::Schedule("setzi operand"));
    return;
  }
  FUZZ_CHECK_OK(word);
  FUZZ_CHECK(*word == setzi_m(reg, immediate));
  const DecodedInstruction d = decode_instruction(*word);
  FUZZ_CHECK(d.kind == InstructionKind::Setzi && d.reg == reg && d.immediate == immediate);
  FUZZ_CHECK(bits(*word, 24, 8) == 0x19 && bits(*word, 20, 4) == reg && bits(*word, 0, 20) == immediate);
  FUZZ_CHECK(instruction_advance(*word) == 0);
}

// `special` fills a whole byte and so cannot be out of range; the register is the one operand that
// can be refused. Special 0xA0 from register 8 gives 0x438080A0.
void put(FuzzedDataProvider& input) {
  const auto special = input.ConsumeIntegral<std::uint8_t>();
  const std::uint8_t reg = register_u8(input);
  const auto word = encode_put_special_m(special, reg);
  if (reg >= 16) {
    FUZZ_CHECK(!word);
    FUZZ_CHECK_ERROR(word, e == ExchangeError::Schedule("put source register"));
    return;
  }
  FUZZ_CHECK_OK(word);
  FUZZ_CHECK(bits(*word, 24, 8) == 0x43 && bits(*word, 20, 4) == reg && bits(*word, 8, 12) == 0x080 &&
             bits(*word, 0, 8) == special);
  FUZZ_CHECK(instruction_advance(*word) == 0);
  const DecodedInstruction d = decode_instruction(*word);
  FUZZ_CHECK(d.kind == InstructionKind::Put && d.reg == reg && d.special == special);
  // The short form fixed to register 8 is compared on each accepted draw, whatever register was
  // drawn.
  const auto from_m8 = encode_put_special_m(special, 8);
  FUZZ_CHECK(from_m8 && *from_m8 == put_special_from_m8(special));
}

// The target is a byte address stored as a word number in 19 bits, hence the multiple of 4 and the
// limit: 0x1FFFFC / 4 is 0x7FFFF, the field's highest value.
void call(FuzzedDataProvider& input) {
  const std::uint8_t reg = register_u8(input);
  const std::uint32_t target = edgy_u32(input);
  const auto word = encode_call_m_immediate(reg, target);
  if (reg >= 16 || target % 4 != 0 || target >= 0x200000) {
    FUZZ_CHECK(!word);
    FUZZ_CHECK_ERROR(word, e == ExchangeError::Schedule("call operand"));
    return;
  }
  FUZZ_CHECK_OK(word);
  FUZZ_CHECK(bits(*word, 24, 8) == 0x18 && bits(*word, 20, 4) == reg && bits(*word, 19, 1) == 0 &&
             bits(*word, 0, 19) * 4 == target);
  const DecodedInstruction d = decode_instruction(*word);
  FUZZ_CHECK(d.kind == InstructionKind::Call && d.return_register == reg && d.target_address == target);
  FUZZ_CHECK(instruction_advance(*word) == 0);
}

void send(FuzzedDataProvider& input) {
  const std::uint32_t count_minus_one = edgy_u32(input);
  // Half of the draws stay between 0 and 9, so that the valid directions 0 to 7 and the first two
  // invalid ones turn up often.
  const std::uint32_t direction =
      input.ConsumeBool() ? input.ConsumeIntegralInRange<std::uint32_t>(0, 9) : edgy_u32(input);
  const std::uint32_t base_word = edgy_u32(input);
  const auto word = encode_send(count_minus_one, direction, base_word);
  // The limits are the field widths of 6, 3 and 18 bits. `base_word` counts words, so a send
  // reaches byte addresses up to 0xFFFFC. Operands 1, 3 and 0x400 give 0x78202003, with an advance
  // of 2.
  if (count_minus_one > 63 || direction > 7 || base_word > 0x3FFFF) {
    FUZZ_CHECK(!word);
    FUZZ_CHECK_ERROR(word, e == ExchangeError::Schedule("send instruction operand"));
    return;
  }
  FUZZ_CHECK_OK(word);
  FUZZ_CHECK((*word & LONG_OPCODE_MASK) == SEND_OPCODE);
  FUZZ_CHECK(bits(*word, 21, 6) == count_minus_one && bits(*word, 3, 18) == base_word &&
             bits(*word, 0, 3) == direction);
  FUZZ_CHECK(instruction_advance(*word) == count_minus_one + 1);
  const DecodedInstruction d = decode_instruction(*word);
  FUZZ_CHECK(d.kind == InstructionKind::Send && d.count_minus_one == count_minus_one && d.direction == direction &&
             d.base_word == base_word);
}

// These encoders cannot refuse an operand; they keep its low bits and drop the rest, which is why
// the expected values are masked. delay(0x80005) keeps 5 and advances by 6. `which` picks the
// encoder, with 3 falling to the default.
void raw_timed(FuzzedDataProvider& input, unsigned which) {
  // Three operands are drawn even for the delay, which uses one, so the input is consumed alike
  // for each `which`.
  const std::uint32_t a = edgy_u32(input);
  const std::uint32_t b = edgy_u32(input);
  const std::uint32_t c = edgy_u32(input);
  std::uint32_t word = 0;
  switch (which) {
    case 0:
      word = send_off(a, b, c);
      FUZZ_CHECK(kind_of(word) == Kind::SendOff && bits(word, 20, 1) == 0);
      FUZZ_CHECK((bits(word, 21, 6) | (bits(word, 14, 6) << 6)) == (a & 0xFFF));
      FUZZ_CHECK(bits(word, 0, 3) == (b & 7) && bits(word, 3, 11) == (c & 0x7FF));
      FUZZ_CHECK(instruction_advance(word) == (a & 0xFFF) + 1);
      break;
    case 1:
      word = delay(a);
      FUZZ_CHECK(kind_of(word) == Kind::Delay && bits(word, 0, 19) == (a & 0x7FFFF));
      FUZZ_CHECK(instruction_advance(word) == (a & 0x7FFFF) + 1);
      break;
    case 2:
      word = delay_pic(a, b, c);
      FUZZ_CHECK(kind_of(word) == Kind::Pic && bits(word, 19, 7) == (a & 0x7F) && bits(word, 18, 1) == (b & 1) &&
                 bits(word, 0, 18) == (c & 0x3FFFF));
      FUZZ_CHECK(instruction_advance(word) == (a & 0x7F) + 1);
      break;
    default:
      word = delay_xpic(a, b, c);
      FUZZ_CHECK(kind_of(word) == Kind::Xpic && bits(word, 14, 12) == (a & 0xFFF) && bits(word, 13, 1) == (b & 1) &&
                 bits(word, 0, 13) == (c & 0x1FFF));
      FUZZ_CHECK(instruction_advance(word) == (a & 0xFFF) + 1);
      break;
  }
  // The decoder must give back the masked operands, not the drawn ones, with the send-off's split
  // count joined again into 12 bits.
  const DecodedInstruction d = decode_instruction(word);
  switch (which) {
    case 0:
      FUZZ_CHECK(d.kind == InstructionKind::SendOff && d.count_minus_one == (a & 0xFFF) && d.direction == (b & 7) &&
                 d.base_word == (c & 0x7FF));
      break;
    case 1: FUZZ_CHECK(d.kind == InstructionKind::Delay && d.cycles == (a & 0x7FFFF)); break;
    case 2:
      FUZZ_CHECK(d.kind == InstructionKind::PicDelay && d.a == (a & 0x7F) && d.b == (b & 1) && d.c == (c & 0x3FFFF));
      break;
    default:
      FUZZ_CHECK(d.kind == InstructionKind::XpicDelay && d.a == (a & 0xFFF) && d.b == (b & 1) && d.c == (c & 0x1FFF));
      break;
  }
  check_advance(word, edgy_u32(input));
}

}  // namespace

// Runs up to 64 operations, each drawing its operands from what is left of the input. Once the
// data runs out, FuzzedDataProvider returns the low end of the range asked for, so an operation
// begun on the last bytes still completes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  for (int step = 0; step < 64 && input.remaining_bytes() > 0; ++step) {
    switch (input.ConsumeIntegralInRange<unsigned>(0, 9)) {
      case 0: branch(input); break;
      case 1: setzi(input); break;
      case 2: put(input); break;
      case 3: call(input); break;
      case 4: send(input); break;
      case 5: raw_timed(input, 0); break;
      case 6: raw_timed(input, 1); break;
      case 7: raw_timed(input, 2); break;
      case 8: raw_timed(input, 3); break;
      // A raw word reaches patterns that the encoders do not write, such as a send-off with bit 20
      // set.
      default: {
        const auto word = input.ConsumeIntegral<std::uint32_t>();
        check_advance(word, edgy_u32(input));
        break;
      }
    }
  }
  return 0;
}
