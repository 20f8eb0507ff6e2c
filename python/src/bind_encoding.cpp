// Encoders, named words and masks, and the event advance.

#include "arguments.hpp"
#include "bindings.hpp"
#include "errors.hpp"

#include <velquor/encoding.hpp>

namespace velquor::python {
namespace {

using namespace py::literals;

// Each value is converted to a Python object once, when the module is set up. Assigning to the
// attribute from Python later changes nothing in the C++ encoders.
void bind_constants(py::module_& m) {
  m.attr("LONG_OPCODE_MASK") = LONG_OPCODE_MASK;
  m.attr("SEND_OPCODE") = SEND_OPCODE;
  m.attr("ROW_ENTRY_INSTRUCTION") = ROW_ENTRY_INSTRUCTION;
  m.attr("ROW_RETURN_INSTRUCTION") = ROW_RETURN_INSTRUCTION;
  m.attr("SYNC_ALL_INSTRUCTION") = SYNC_ALL_INSTRUCTION;
  m.attr("SYNC_HOST_INSTRUCTION") = SYNC_HOST_INSTRUCTION;
  m.attr("HOST_EXCHANGE_SYNC_INSTRUCTION") = HOST_EXCHANGE_SYNC_INSTRUCTION;
}

// These wrappers check only that an operand fits its C++ integer type and then return the word
// directly, with no unwrap. For br_m that means reg 256 does not fit uint8_t, while 16 does fit
// and reaches the encoder unmasked, so the caller must keep to the ranges in the docstrings.
void bind_raw_encoders(py::module_& m) {
  m.def("br_m", [](const Int& reg) { return br_m(narrow<std::uint8_t>(reg, "reg")); }, "reg"_a,
        "Branch to the address in register ``reg``. Not masked: ``reg`` must be below 16.");
  m.def(
      "setzi_m",
      [](const Int& reg, const Int& immediate) {
        // Operands are narrowed in separate statements because C++ leaves the evaluation order of
        // function arguments open. With reg first, a call with two unfit operands consistently
        // fails on reg; the last operand can stay inline since nothing else is left to order. The
        // other wrappers with several operands follow the same pattern.
        const auto r = narrow<std::uint8_t>(reg, "reg");
        return setzi_m(r, narrow<std::uint32_t>(immediate, "immediate"));
      },
      "reg"_a, "immediate"_a,
      "Set register ``reg`` to ``immediate``. Not masked: ``reg`` below 16, ``immediate`` below 0x100000.");
  m.def("put_special_from_m8", [](const Int& reg) { return put_special_from_m8(narrow<std::uint8_t>(reg, "reg")); },
        "reg"_a, "Copy register 8 into special register ``reg`` (any 8-bit number).");
  m.def(
      "send_off",
      [](const Int& count_minus_one, const Int& direction, const Int& base_word) {
        const auto count = narrow<std::uint32_t>(count_minus_one, "count_minus_one");
        const auto dir = narrow<std::uint32_t>(direction, "direction");
        return send_off(count, dir, narrow<std::uint32_t>(base_word, "base_word"));
      },
      "count_minus_one"_a, "direction"_a, "base_word"_a,
      "Send-off, the continuation of a long send; every operand is masked to its field.");
  // The 19-bit mask makes large values wrap: cycles 0x7FFFF gives the longest delay, 0x80000
  // cycles, while cycles 0x80000 is masked to 0 and gives a delay of one cycle. Use
  // set_instruction_advance where an overflow has to be reported.
  m.def("delay", [](const Int& cycles) { return delay(narrow<std::uint32_t>(cycles, "cycles")); }, "cycles"_a,
        "Delay of ``cycles`` + 1 cycles; ``cycles`` is masked to 19 bits.");
  // Builds the Python-facing wrapper for either PIC encoder, as both take the same three 32-bit
  // operands. The inner lambda captures the encoder by value because it is stored in the module
  // and outlives this function's locals.
  const auto pic = [](auto encode) {
    return [encode](const Int& a, const Int& b, const Int& c) {
      const auto cycles = narrow<std::uint32_t>(a, "a");
      const auto flag = narrow<std::uint32_t>(b, "b");
      return encode(cycles, flag, narrow<std::uint32_t>(c, "c"));
    };
  };
  m.def("delay_pic", pic(&delay_pic), "a"_a, "b"_a, "c"_a,
        "PIC delay of ``a`` + 1 cycles with flag ``b`` and operand ``c``, each masked to its field.");
  m.def("delay_xpic", pic(&delay_xpic), "a"_a, "b"_a, "c"_a,
        "XPIC delay of ``a`` + 1 cycles with flag ``b`` and operand ``c``, each masked to its field.");
}

// Checked counterparts of the raw encoders. Each operand passes two gates: narrow rejects what the
// integer type cannot hold, then the encoder checks the field range and unwrap turns its failure
// into an ExchangeError. For encode_br_m, reg 300 stops at the first gate and reg 16 at the
// second.
void bind_validating_encoders(py::module_& m) {
  m.def("encode_br_m", [](const Int& reg) { return unwrap(encode_br_m(narrow<std::uint8_t>(reg, "reg"))); }, "reg"_a,
        "Branch to register ``reg``.\n\nRaises ExchangeError Schedule(\"branch register\") when ``reg`` >= 16.");
  m.def(
      "encode_setzi_m",
      [](const Int& reg, const Int& immediate) {
        const auto r = narrow<std::uint8_t>(reg, "reg");
        return unwrap(encode_setzi_m(r, narrow<std::uint32_t>(immediate, "immediate")));
      },
      "reg"_a, "immediate"_a,
      "Set register ``reg`` to ``immediate``.\n\nRaises ExchangeError Schedule(\"setzi operand\") when ``reg`` >= 16 "
      "or ``immediate`` >= 0x100000.");
  // Both operands are uint8_t, so swapping them would still compile. Their ranges differ: special
  // may be any 8-bit number, while reg must stay below 16.
  m.def(
      "encode_put_special_m",
      [](const Int& special, const Int& reg) {
        const auto s = narrow<std::uint8_t>(special, "special");
        return unwrap(encode_put_special_m(s, narrow<std::uint8_t>(reg, "reg")));
      },
      "special"_a, "reg"_a,
      "Copy register ``reg`` into special register ``special``.\n\nRaises ExchangeError Schedule(\"put source "
      "register\") when ``reg`` >= 16.");
  // The target is a byte address although calls go to whole words: the largest accepted value is
  // 0x1FFFFC, the last multiple of 4 below 0x200000.
  m.def(
      "encode_call_m_immediate",
      [](const Int& return_register, const Int& target_address) {
        const auto r = narrow<std::uint8_t>(return_register, "return_register");
        return unwrap(encode_call_m_immediate(r, narrow<std::uint32_t>(target_address, "target_address")));
      },
      "return_register"_a, "target_address"_a,
      "Call the byte address ``target_address``, return address into ``return_register``.\n\nRaises ExchangeError "
      "Schedule(\"call operand\") for a register >= 16, or a target not a multiple of 4 or >= 0x200000.");
  // Takes the same operands as send_off but reports an oversized one instead of masking it. The
  // count is stored less one, so 0 sends one word and 63, the maximum, sends 64.
  m.def(
      "encode_send",
      [](const Int& count_minus_one, const Int& direction, const Int& base_word) {
        const auto count = narrow<std::uint32_t>(count_minus_one, "count_minus_one");
        const auto dir = narrow<std::uint32_t>(direction, "direction");
        return unwrap(encode_send(count, dir, narrow<std::uint32_t>(base_word, "base_word")));
      },
      "count_minus_one"_a, "direction"_a, "base_word"_a,
      "Send ``count_minus_one`` + 1 words from word address ``base_word`` in ``direction``.\n\nRaises "
      "ExchangeError Schedule(\"send instruction operand\") for a count above 63, a direction above 7 or a base "
      "word above 0x3FFFF.");
}

void bind_advance(py::module_& m) {
  // A plain number comes back, without unwrap, since a word that takes no time on the timeline is
  // a normal answer of 0. A delay word that stores 133 yields 134.
  m.def("instruction_advance",
        [](const Int& instruction) { return instruction_advance(narrow<std::uint32_t>(instruction, "instruction")); },
        "instruction"_a,
        "Cycles the word takes on the tile's event timeline: the stored count plus one for delays, PIC and XPIC "
        "delays, sends and send-offs; 0 for every other word.");
  m.def(
      "set_instruction_advance",
      [](const Int& instruction, const Int& advance) {
        // The C++ function edits the word in place through its argument. Python integers cannot
        // change, so the edit happens on this local copy, which is then returned; the caller must
        // use the result, as the integer passed in stays as it was.
        auto word = narrow<std::uint32_t>(instruction, "instruction");
        // The advance is stored less one, which explains the limits: 128 is stored as 127 and 4096
        // as 4095, and 0 has no encoding. unwrap must run before the return, so that a failed edit
        // raises instead of handing back the unchanged word as a success.
        unwrap(set_instruction_advance(word, narrow<std::uint32_t>(advance, "advance")));
        return word;
      },
      "instruction"_a, "advance"_a,
      "The delay, PIC delay or XPIC delay word ``instruction`` with its advance set to ``advance``; every other "
      "bit stays.\n\nRaises ExchangeError Schedule: \"zero event advance\", \"delay advance overflow\" (above "
      "0x80000), \"PIC delay advance overflow\" (above 128), \"XPIC delay advance overflow\" (above 4096), "
      "\"first scheduled event is not a delay\".");
}

}  // namespace

void bind_encoding(py::module_& module) {
  bind_constants(module);
  bind_raw_encoders(module);
  bind_validating_encoders(module);
  bind_advance(module);
}

}  // namespace velquor::python
