#pragma once

// Instruction encoding: the library's error type, the encoders of single
// 32-bit instruction words, the named words and masks, and the cycle advance
// that timed words carry on a tile's event timeline.

#include <velquor/detail/bits.hpp>
#include <velquor/export.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <iosfwd>
#include <string_view>

/// The exchange programs of the tiled processor: encoders, planners, the
/// scheduler, host packets and host programs, and the explanations of errors.
namespace velquor {

// ---------------------------------------------------------------------------
// Errors
// ---------------------------------------------------------------------------

/// The kind of constraint that failed, in the order of the error's variants.
enum class ErrorKind : std::uint8_t {
  Tile,           ///< The topology has no such logical tile; payload: the tile.
  DuplicateTile,  ///< A point-to-point transfer names one tile twice.
  Count,          ///< A word count outside 1 to 4148; payload: the count.
  ReceiverSet,    ///< A multicast receiver list is empty, repeats or is unknown.
  Schedule,       ///< An encoding, timing or layout constraint; payload: a constant text.
  Address,        ///< A buffer address that cannot go into a row; payload: the address.
  HostPacket,     ///< A host packet, transfer or program cannot be formed.
};

/// The one error type of the library: a small value that never allocates.
/// A `Schedule` error refers to a constant text (a string literal) and never
/// owns or builds text; two such errors are equal when their texts are equal
/// character for character.
class ExchangeError {
 public:
  /// The topology has no logical tile `logical`.
  [[nodiscard]] static constexpr ExchangeError Tile(std::uint16_t logical) noexcept {
    return {ErrorKind::Tile, logical, {}};
  }
  /// Source and destination of a point-to-point transfer are the same tile.
  [[nodiscard]] static constexpr ExchangeError DuplicateTile() noexcept { return {ErrorKind::DuplicateTile, 0, {}}; }
  /// The word count `count` lies outside 1 to 4148.
  [[nodiscard]] static constexpr ExchangeError Count(std::uint32_t count) noexcept {
    return {ErrorKind::Count, count, {}};
  }
  /// A multicast receiver list is empty, repeats a tile, names the sender or
  /// names a tile that the topology does not have.
  [[nodiscard]] static constexpr ExchangeError ReceiverSet() noexcept { return {ErrorKind::ReceiverSet, 0, {}}; }
  /// An encoding, timing or layout constraint failed; `message` is a literal.
  template <std::size_t N>
  [[nodiscard]] static constexpr ExchangeError Schedule(const char (&message)[N]) noexcept {
    return {ErrorKind::Schedule, 0, std::string_view(message, N - 1)};
  }
  /// The byte address `byte_address` cannot be written into a row.
  [[nodiscard]] static constexpr ExchangeError Address(std::uint32_t byte_address) noexcept {
    return {ErrorKind::Address, byte_address, {}};
  }
  /// A host packet, host transfer or host program cannot be formed.
  [[nodiscard]] static constexpr ExchangeError HostPacket() noexcept { return {ErrorKind::HostPacket, 0, {}}; }

  /// Which constraint failed.
  [[nodiscard]] constexpr ErrorKind kind() const noexcept { return kind_; }
  /// The numeric payload of `Tile`, `Count` and `Address`; 0 for the others.
  [[nodiscard]] constexpr std::uint32_t value() const noexcept { return value_; }
  /// The text of a `Schedule` error; empty for the others.
  [[nodiscard]] constexpr std::string_view message() const noexcept { return message_; }

  /// Equal when the variants and payloads are equal (texts by their characters).
  friend constexpr bool operator==(const ExchangeError& a, const ExchangeError& b) noexcept {
    return a.kind_ == b.kind_ && a.value_ == b.value_ && a.message_ == b.message_;
  }

 private:
  constexpr ExchangeError(ErrorKind kind, std::uint32_t value, std::string_view message) noexcept
      : kind_(kind), value_(value), message_(message) {}

  ErrorKind kind_;
  std::uint32_t value_;
  std::string_view message_;
};

/// Writes the variant name: `Tile`, `DuplicateTile`, ...
VELQUOR_API std::ostream& operator<<(std::ostream& out, ErrorKind kind);
/// Writes the debug text: `Tile(1472)`, `DuplicateTile`, `Schedule("branch register")`.
VELQUOR_API std::ostream& operator<<(std::ostream& out, const ExchangeError& error);

// ---------------------------------------------------------------------------
// Named words and masks
// ---------------------------------------------------------------------------

/// The nine-word exchange row: the whole exchange program of one tile for one plan.
using ExchangeRow = std::array<std::uint32_t, 9>;

/// The opcode bits (27 to 31) of send and send-off words.
inline constexpr std::uint32_t LONG_OPCODE_MASK = 0xF8000000;
/// A word is a send word when word AND `LONG_OPCODE_MASK` equals this.
inline constexpr std::uint32_t SEND_OPCODE = 0x78000000;
/// First word of every executable exchange row.
inline constexpr std::uint32_t ROW_ENTRY_INSTRUCTION = 0x41800003;
/// Ends the instructions of every row and program: branch to register 10.
inline constexpr std::uint32_t ROW_RETURN_INSTRUCTION = 0x43A00000;
/// Sync on every tile; entry sync of host target operations and first word of
/// every host completion.
inline constexpr std::uint32_t SYNC_ALL_INSTRUCTION = 0x41800007;
/// Sync with the host; entry sync of host request and combined operations.
inline constexpr std::uint32_t SYNC_HOST_INSTRUCTION = 0x4180000F;
/// The sync-form word with low field 0 that host target and command-read
/// programs hold before their return.
inline constexpr std::uint32_t HOST_EXCHANGE_SYNC_INSTRUCTION = 0x41800000;

// ---------------------------------------------------------------------------
// Instruction layouts
// ---------------------------------------------------------------------------

/// The bit layouts of the instruction words: each kind's opcode and its
/// operand fields, drawn most significant bit first.
namespace layout {
using detail::Field;

/// Branch to register:   |  0x43 (8)  | reg (4) |        zero (20)        |
inline constexpr std::uint32_t BRANCH_OPCODE = 0x43000000;
/// Put register into special register:
///                       |  0x43 (8)  | reg (4) | 0x008 (12) | special (8) |
inline constexpr std::uint32_t PUT_OPCODE = 0x43008000;
/// Call immediate:       |  0x18 (8)  | ret (4) |0| target word (19)      |
inline constexpr std::uint32_t CALL_OPCODE = 0x18000000;
/// Setzi:                |  0x19 (8)  | reg (4) |     immediate (20)      |
inline constexpr std::uint32_t SETZI_OPCODE = 0x19000000;
/// Send:                 | 0xF (5) | count-1 (6) |  base word (18)  | dir (3) |
/// Send-off:             | 0xE (5) | count-1 lo (6) |0| count-1 hi (6) | base (11) | dir (3) |
inline constexpr std::uint32_t SEND_OFF_OPCODE = 0x70000000;
/// Delay:                |  0x814 (13)  |       cycles-1 (19)        |
inline constexpr std::uint32_t DELAY_OPCODE = 0x40A00000;
inline constexpr std::uint32_t DELAY_OPCODE_MASK = 0xFFF80000;  ///< the opcode bits of a delay
/// PIC delay:            | 0x18 (6) | cycles-1 (7) | flag | operand (18) |
inline constexpr std::uint32_t PIC_OPCODE = 0x60000000;
/// XPIC delay:           | 0x19 (6) | cycles-1 (12) | flag | operand (13) |
inline constexpr std::uint32_t XPIC_OPCODE = 0x64000000;
inline constexpr std::uint32_t PIC_OPCODE_MASK = 0xFC000000;  ///< the opcode bits of a PIC or XPIC delay

inline constexpr Field REGISTER{20, 4};             ///< register of br, put, call and setzi
inline constexpr Field BRANCH_ZERO{0, 20};          ///< zero below the register of br
inline constexpr Field PUT_SPECIAL{0, 8};           ///< special register of put
inline constexpr Field PUT_FIXED{8, 12};            ///< the fixed 0x008 of put
inline constexpr Field CALL_TARGET{0, 19};          ///< word address a call jumps to
inline constexpr Field SETZI_IMMEDIATE{0, 20};      ///< immediate of setzi
inline constexpr Field SEND_COUNT{21, 6};           ///< words sent less one
inline constexpr Field SEND_BASE{3, 18};            ///< word address a send reads from
inline constexpr Field SEND_DIRECTION{0, 3};        ///< direction code of a send or send-off
inline constexpr Field SEND_OFF_COUNT_LOW{21, 6};   ///< low six bits of a send-off's count less one
inline constexpr Field SEND_OFF_COUNT_HIGH{14, 6};  ///< high six bits of a send-off's count less one
inline constexpr Field SEND_OFF_BASE{3, 11};        ///< word address of a send-off
inline constexpr Field DELAY_CYCLES{0, 19};         ///< cycles of a delay less one
inline constexpr Field PIC_CYCLES{19, 7};           ///< cycles of a PIC delay less one
inline constexpr Field PIC_FLAG{18, 1};             ///< flag of a PIC delay
inline constexpr Field PIC_OPERAND{0, 18};          ///< operand of a PIC delay: a word address
inline constexpr Field XPIC_CYCLES{14, 12};         ///< cycles of an XPIC delay less one
inline constexpr Field XPIC_FLAG{13, 1};            ///< flag of an XPIC delay
inline constexpr Field XPIC_OPERAND{0, 13};         ///< operand of an XPIC delay: a physical tile or 0x640
}  // namespace layout

// ---------------------------------------------------------------------------
// Raw encoders: never fail; the caller has bounded the operands.
// ---------------------------------------------------------------------------

/// Branch to the address in register `reg`. Not masked: `reg` must be below 16.
[[nodiscard]] constexpr std::uint32_t br_m(std::uint8_t reg) noexcept {
  return layout::BRANCH_OPCODE | (std::uint32_t{reg} << layout::REGISTER.lsb);
}

/// Set register `reg` to `immediate`. Not masked: `reg` must be below 16 and
/// `immediate` below 0x100000.
[[nodiscard]] constexpr std::uint32_t setzi_m(std::uint8_t reg, std::uint32_t immediate) noexcept {
  return layout::SETZI_OPCODE | (std::uint32_t{reg} << layout::REGISTER.lsb) | immediate;
}

/// Copy register 8 into special register `reg` (any 8-bit number).
[[nodiscard]] constexpr std::uint32_t put_special_from_m8(std::uint8_t reg) noexcept {
  return layout::PUT_OPCODE | layout::REGISTER.place(8) | reg;
}

/// Send-off (continuation of a long send): every operand is masked to its field.
/// The 12-bit `count_minus_one` is split into a low and a high six-bit field.
[[nodiscard]] constexpr std::uint32_t send_off(std::uint32_t count_minus_one, std::uint32_t direction,
                                               std::uint32_t base_word) noexcept {
  using namespace layout;
  return SEND_OFF_OPCODE | SEND_OFF_COUNT_LOW.place(count_minus_one) |
         SEND_OFF_COUNT_HIGH.place(count_minus_one >> SEND_OFF_COUNT_LOW.width) | SEND_OFF_BASE.place(base_word) |
         SEND_DIRECTION.place(direction);
}

/// Delay of `cycles` + 1 cycles; `cycles` is masked to 19 bits.
[[nodiscard]] constexpr std::uint32_t delay(std::uint32_t cycles) noexcept {
  return layout::DELAY_OPCODE | layout::DELAY_CYCLES.place(cycles);
}

/// PIC delay of `a` + 1 cycles with flag `b` and operand `c`, each masked.
[[nodiscard]] constexpr std::uint32_t delay_pic(std::uint32_t a, std::uint32_t b, std::uint32_t c) noexcept {
  using namespace layout;
  return PIC_OPCODE | PIC_CYCLES.place(a) | PIC_FLAG.place(b) | PIC_OPERAND.place(c);
}

/// XPIC delay of `a` + 1 cycles with flag `b` and operand `c`, each masked.
[[nodiscard]] constexpr std::uint32_t delay_xpic(std::uint32_t a, std::uint32_t b, std::uint32_t c) noexcept {
  using namespace layout;
  return XPIC_OPCODE | XPIC_CYCLES.place(a) | XPIC_FLAG.place(b) | XPIC_OPERAND.place(c);
}

// ---------------------------------------------------------------------------
// Validating encoders: check every operand, then build the raw word.
// ---------------------------------------------------------------------------

/// Branch to register `reg`. Error: `Schedule("branch register")` when `reg` >= 16.
[[nodiscard]] constexpr std::expected<std::uint32_t, ExchangeError> encode_br_m(std::uint8_t reg) noexcept {
  if (!detail::fits_unsigned(reg, layout::REGISTER.width)) {
    return std::unexpected(ExchangeError::Schedule("branch register"));
  }
  return br_m(reg);
}

/// Set register `reg` to `immediate`. Error: `Schedule("setzi operand")` when
/// `reg` >= 16 or `immediate` >= 0x100000.
[[nodiscard]] constexpr std::expected<std::uint32_t, ExchangeError> encode_setzi_m(std::uint8_t reg,
                                                                                   std::uint32_t immediate) noexcept {
  if (!detail::fits_unsigned(reg, layout::REGISTER.width) ||
      !detail::fits_unsigned(immediate, layout::SETZI_IMMEDIATE.width)) {
    return std::unexpected(ExchangeError::Schedule("setzi operand"));
  }
  return setzi_m(reg, immediate);
}

/// Copy register `reg` into special register `special` (any 8-bit number).
/// Error: `Schedule("put source register")` when `reg` >= 16.
[[nodiscard]] constexpr std::expected<std::uint32_t, ExchangeError> encode_put_special_m(std::uint8_t special,
                                                                                         std::uint8_t reg) noexcept {
  if (!detail::fits_unsigned(reg, layout::REGISTER.width)) {
    return std::unexpected(ExchangeError::Schedule("put source register"));
  }
  return layout::PUT_OPCODE | layout::REGISTER.place(reg) | special;
}

/// Call the byte address `target_address`, return address into `return_register`.
/// Error: `Schedule("call operand")` when the register is >= 16, or the target
/// is not a multiple of 4 or is 0x200000 or more.
[[nodiscard]] constexpr std::expected<std::uint32_t, ExchangeError> encode_call_m_immediate(
    std::uint8_t return_register, std::uint32_t target_address) noexcept {
  if (!detail::fits_unsigned(return_register, layout::REGISTER.width) || target_address % 4 != 0 ||
      !detail::fits_unsigned(target_address >> 2, layout::CALL_TARGET.width)) {
    return std::unexpected(ExchangeError::Schedule("call operand"));
  }
  return layout::CALL_OPCODE | layout::REGISTER.place(return_register) | (target_address >> 2);
}

/// Send `count_minus_one` + 1 words from word address `base_word` in
/// `direction`. Error: `Schedule("send instruction operand")` when the count
/// is above 63, the direction above 7 or the base word above 0x3FFFF.
[[nodiscard]] constexpr std::expected<std::uint32_t, ExchangeError> encode_send(std::uint32_t count_minus_one,
                                                                                std::uint32_t direction,
                                                                                std::uint32_t base_word) noexcept {
  using namespace layout;
  if (!detail::fits_unsigned(count_minus_one, SEND_COUNT.width) ||
      !detail::fits_unsigned(direction, SEND_DIRECTION.width) || !detail::fits_unsigned(base_word, SEND_BASE.width)) {
    return std::unexpected(ExchangeError::Schedule("send instruction operand"));
  }
  return SEND_OPCODE | SEND_COUNT.place(count_minus_one) | SEND_BASE.place(base_word) | SEND_DIRECTION.place(direction);
}

// ---------------------------------------------------------------------------
// Event advance
// ---------------------------------------------------------------------------

/// The number of cycles the word takes on the tile's event timeline: the
/// stored count plus one for delays, PIC and XPIC delays, and for sends and
/// send-offs (one cycle per word sent); 0 for every other word.
[[nodiscard]] constexpr std::uint32_t instruction_advance(std::uint32_t instruction) noexcept {
  using namespace layout;
  if ((instruction & DELAY_OPCODE_MASK) == DELAY_OPCODE) {
    return DELAY_CYCLES.extract(instruction) + 1;
  }
  switch (instruction & PIC_OPCODE_MASK) {
    case PIC_OPCODE: return PIC_CYCLES.extract(instruction) + 1;
    case XPIC_OPCODE: return XPIC_CYCLES.extract(instruction) + 1;
    default: break;
  }
  switch (instruction & LONG_OPCODE_MASK) {
    case SEND_OFF_OPCODE:
      return (SEND_OFF_COUNT_LOW.extract(instruction) |
              (SEND_OFF_COUNT_HIGH.extract(instruction) << SEND_OFF_COUNT_LOW.width)) +
             1;
    case SEND_OPCODE: return SEND_COUNT.extract(instruction) + 1;
    default: return 0;
  }
}

/// Rewrites the advance of a delay, PIC delay or XPIC delay word in place;
/// every other bit stays. On failure the word is unchanged. Errors (Schedule):
/// "zero event advance" for `advance` 0; "delay advance overflow" above
/// 0x80000, "PIC delay advance overflow" above 128, "XPIC delay advance
/// overflow" above 4096; "first scheduled event is not a delay" for any other
/// kind of word (sends can be read but not rewritten).
[[nodiscard]] constexpr std::expected<void, ExchangeError> set_instruction_advance(std::uint32_t& instruction,
                                                                                   std::uint32_t advance) noexcept {
  using namespace layout;
  if (advance == 0) {
    return std::unexpected(ExchangeError::Schedule("zero event advance"));
  }
  const std::uint32_t immediate = advance - 1;
  Field field{};
  if ((instruction & DELAY_OPCODE_MASK) == DELAY_OPCODE) {
    if (immediate > DELAY_CYCLES.max()) return std::unexpected(ExchangeError::Schedule("delay advance overflow"));
    field = DELAY_CYCLES;
  } else if ((instruction & PIC_OPCODE_MASK) == PIC_OPCODE) {
    if (immediate > PIC_CYCLES.max()) return std::unexpected(ExchangeError::Schedule("PIC delay advance overflow"));
    field = PIC_CYCLES;
  } else if ((instruction & PIC_OPCODE_MASK) == XPIC_OPCODE) {
    if (immediate > XPIC_CYCLES.max()) return std::unexpected(ExchangeError::Schedule("XPIC delay advance overflow"));
    field = XPIC_CYCLES;
  } else {
    return std::unexpected(ExchangeError::Schedule("first scheduled event is not a delay"));
  }
  instruction = (instruction & ~field.mask()) | field.place(immediate);
  return {};
}

}  // namespace velquor
