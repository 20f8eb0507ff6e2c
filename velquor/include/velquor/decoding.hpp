#pragma once

// Instruction decoding: the inverse of the encoders. A word is recognised by
// the fixed bits of its layout and split into the operands that the matching
// encoder takes; a word that matches no layout is data.

#include <velquor/encoding.hpp>
#include <velquor/export.hpp>

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

namespace velquor {

/// What a word is. The fixed words without an encoder have kinds of their
/// own; `ROW_RETURN_INSTRUCTION` is the branch to register 10.
enum class InstructionKind : std::uint8_t {
  Data,              ///< No known layout.
  RowEntry,          ///< `ROW_ENTRY_INSTRUCTION`.
  SyncAll,           ///< `SYNC_ALL_INSTRUCTION`.
  SyncHost,          ///< `SYNC_HOST_INSTRUCTION`.
  HostExchangeSync,  ///< `HOST_EXCHANGE_SYNC_INSTRUCTION`.
  Branch,            ///< `br_m(reg)`.
  Put,               ///< `encode_put_special_m(special, reg)`.
  Call,              ///< `encode_call_m_immediate(return_register, target_address)`.
  Setzi,             ///< `setzi_m(reg, immediate)`.
  Send,              ///< `encode_send(count_minus_one, direction, base_word)`.
  SendOff,           ///< `send_off(count_minus_one, direction, base_word)`.
  Delay,             ///< `delay(cycles)`.
  PicDelay,          ///< `delay_pic(a, b, c)`.
  XpicDelay,         ///< `delay_xpic(a, b, c)`.
};

/// A decoded word: its kind and the operands of that kind's encoder. Operands
/// that the kind does not have are 0. `target_address` is a byte address, as
/// `encode_call_m_immediate` takes it; `base_word` is a word address, as the
/// send encoders take it.
struct DecodedInstruction {
  std::uint32_t word = 0;                        ///< the word decoded
  InstructionKind kind = InstructionKind::Data;  ///< its layout
  std::uint8_t reg = 0;                          ///< register of br, put and setzi
  std::uint8_t special = 0;                      ///< special register of put
  std::uint8_t return_register = 0;              ///< return register of call
  std::uint32_t immediate = 0;                   ///< immediate of setzi
  std::uint32_t target_address = 0;              ///< byte address a call jumps to
  std::uint32_t count_minus_one = 0;             ///< words sent less one (send, send-off)
  std::uint32_t direction = 0;                   ///< direction code of a send
  std::uint32_t base_word = 0;                   ///< word address a send reads from
  std::uint32_t cycles = 0;                      ///< cycles of a delay, less one
  std::uint32_t a = 0;                           ///< cycles of a PIC or XPIC delay, less one
  std::uint32_t b = 0;                           ///< flag of a PIC or XPIC delay
  std::uint32_t c = 0;                           ///< operand of a PIC or XPIC delay

  /// Equal when every field is equal.
  friend constexpr bool operator==(const DecodedInstruction&, const DecodedInstruction&) = default;
};

/// Decodes one word. Tests, in order: the fixed words by value; delay, then
/// PIC and XPIC delay, then send-off and send, in the order that
/// `instruction_advance` tests them; then branch, put, call and setzi by their
/// fixed bits. A word whose fixed bits match no layout (a send-off with bit 20
/// set, a branch with a nonzero low field, ...) is `Data`.
[[nodiscard]] constexpr DecodedInstruction decode_instruction(std::uint32_t word) noexcept {
  using namespace layout;
  DecodedInstruction d{};
  d.word = word;
  switch (word) {
    case ROW_ENTRY_INSTRUCTION: d.kind = InstructionKind::RowEntry; return d;
    case SYNC_ALL_INSTRUCTION: d.kind = InstructionKind::SyncAll; return d;
    case SYNC_HOST_INSTRUCTION: d.kind = InstructionKind::SyncHost; return d;
    case HOST_EXCHANGE_SYNC_INSTRUCTION: d.kind = InstructionKind::HostExchangeSync; return d;
    default: break;
  }
  if ((word & DELAY_OPCODE_MASK) == DELAY_OPCODE) {
    d.kind = InstructionKind::Delay;
    d.cycles = DELAY_CYCLES.extract(word);
    return d;
  }
  if ((word & PIC_OPCODE_MASK) == PIC_OPCODE || (word & PIC_OPCODE_MASK) == XPIC_OPCODE) {
    const bool pic = (word & PIC_OPCODE_MASK) == PIC_OPCODE;
    d.kind = pic ? InstructionKind::PicDelay : InstructionKind::XpicDelay;
    d.a = (pic ? PIC_CYCLES : XPIC_CYCLES).extract(word);
    d.b = (pic ? PIC_FLAG : XPIC_FLAG).extract(word);
    d.c = (pic ? PIC_OPERAND : XPIC_OPERAND).extract(word);
    return d;
  }
  if ((word & LONG_OPCODE_MASK) == SEND_OFF_OPCODE) {
    constexpr std::uint32_t reserved = std::uint32_t{1} << 20;
    if ((word & reserved) != 0) return d;
    d.kind = InstructionKind::SendOff;
    d.count_minus_one =
        SEND_OFF_COUNT_LOW.extract(word) | (SEND_OFF_COUNT_HIGH.extract(word) << SEND_OFF_COUNT_LOW.width);
    d.base_word = SEND_OFF_BASE.extract(word);
    d.direction = SEND_DIRECTION.extract(word);
    return d;
  }
  if ((word & LONG_OPCODE_MASK) == SEND_OPCODE) {
    d.kind = InstructionKind::Send;
    d.count_minus_one = SEND_COUNT.extract(word);
    d.base_word = SEND_BASE.extract(word);
    d.direction = SEND_DIRECTION.extract(word);
    return d;
  }
  constexpr Field major{24, 8};
  const auto reg = static_cast<std::uint8_t>(REGISTER.extract(word));
  switch (major.extract(word)) {
    case major.extract(BRANCH_OPCODE):
      if (BRANCH_ZERO.extract(word) == 0) {
        d.kind = InstructionKind::Branch;
        d.reg = reg;
      } else if (PUT_FIXED.extract(word) == PUT_FIXED.extract(PUT_OPCODE)) {
        d.kind = InstructionKind::Put;
        d.reg = reg;
        d.special = static_cast<std::uint8_t>(PUT_SPECIAL.extract(word));
      }
      return d;
    case major.extract(CALL_OPCODE):
      if ((word & (std::uint32_t{1} << 19)) == 0) {
        d.kind = InstructionKind::Call;
        d.return_register = reg;
        d.target_address = CALL_TARGET.extract(word) << 2;
      }
      return d;
    case major.extract(SETZI_OPCODE):
      d.kind = InstructionKind::Setzi;
      d.reg = reg;
      d.immediate = SETZI_IMMEDIATE.extract(word);
      return d;
    default: return d;
  }
}

/// The name of a fixed word (`ROW_ENTRY_INSTRUCTION`, `ROW_RETURN_INSTRUCTION`,
/// `SYNC_ALL_INSTRUCTION`, `SYNC_HOST_INSTRUCTION`,
/// `HOST_EXCHANGE_SYNC_INSTRUCTION`), or an empty view for any other word.
[[nodiscard]] constexpr std::string_view instruction_name(std::uint32_t word) noexcept {
  switch (word) {
    case ROW_ENTRY_INSTRUCTION: return "ROW_ENTRY_INSTRUCTION";
    case ROW_RETURN_INSTRUCTION: return "ROW_RETURN_INSTRUCTION";
    case SYNC_ALL_INSTRUCTION: return "SYNC_ALL_INSTRUCTION";
    case SYNC_HOST_INSTRUCTION: return "SYNC_HOST_INSTRUCTION";
    case HOST_EXCHANGE_SYNC_INSTRUCTION: return "HOST_EXCHANGE_SYNC_INSTRUCTION";
    default: return {};
  }
}

/// The kind's mnemonic: `data`, `row_entry`, `sync_all`, `sync_host`,
/// `host_exchange_sync`, `br`, `put`, `call`, `setzi`, `send`, `send_off`,
/// `delay`, `delay_pic`, `delay_xpic`.
[[nodiscard]] VELQUOR_API std::string_view kind_mnemonic(InstructionKind kind) noexcept;

/// Assembler text of a word: a fixed word by its name, the others as the
/// mnemonic and operands (`delay 134`, `send count=3 dir=1 addr=0x0`, where
/// count is the number of words and addr the byte address), a word of no
/// known layout as `.word 0x...`.
[[nodiscard]] VELQUOR_API std::string disassemble(std::uint32_t word);

/// Writes the mnemonic.
VELQUOR_API std::ostream& operator<<(std::ostream& out, InstructionKind kind);
/// Writes the assembler text of the decoded word, as `disassemble` does.
VELQUOR_API std::ostream& operator<<(std::ostream& out, const DecodedInstruction& instruction);

}  // namespace velquor
