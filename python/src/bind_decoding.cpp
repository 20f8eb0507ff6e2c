// The decoder: a word back into its kind and operands.

#include "arguments.hpp"
#include "bindings.hpp"
#include "errors.hpp"

#include <velquor/decoding.hpp>

#include <cstdio>
#include <string>

namespace velquor::python {
namespace {

using namespace py::literals;

// Both halves of the text come from d.word alone, not from the decoded operands, so the repr shows
// the raw bits next to the same assembler text that __str__ returns.
std::string decoded_repr(const DecodedInstruction& d) {
  // "0x" plus eight hex digits plus the terminating null takes 11 bytes, so 16 leaves room. The
  // %08X padding keeps the width fixed: word 0x1F prints as 0x0000001F.
  char word[16];
  std::snprintf(word, sizeof word, "0x%08X", d.word);
  return "<DecodedInstruction " + std::string(word) + ": " + disassemble(d.word) + ">";
}

// No constructor is bound, so Python code gets instances from decode_instruction and cannot build
// one with operands that disagree with the word. The fields are read-only, which keeps the hash
// stable while an object sits in a set or dict. The hash uses the word alone, so it agrees with
// __eq__ as long as objects that compare equal carry the same word.
void bind_decoded(py::module_& m) {
  py::class_<DecodedInstruction>(m, "DecodedInstruction",
                                 "A decoded word: its kind and the operands of that kind's encoder. Operands the "
                                 "kind does not have are 0. ``target_address`` is a byte address, ``base_word`` "
                                 "a word address.")
      .def_readonly("word", &DecodedInstruction::word)
      .def_property_readonly(
          "kind", [](const DecodedInstruction& d) { return to_enum("InstructionKind", d.kind); },
          "The ``InstructionKind``.")
      .def_readonly("reg", &DecodedInstruction::reg)
      .def_readonly("special", &DecodedInstruction::special)
      .def_readonly("return_register", &DecodedInstruction::return_register)
      .def_readonly("immediate", &DecodedInstruction::immediate)
      .def_readonly("target_address", &DecodedInstruction::target_address)
      .def_readonly("count_minus_one", &DecodedInstruction::count_minus_one)
      .def_readonly("direction", &DecodedInstruction::direction)
      .def_readonly("base_word", &DecodedInstruction::base_word)
      .def_readonly("cycles", &DecodedInstruction::cycles)
      .def_readonly("a", &DecodedInstruction::a)
      .def_readonly("b", &DecodedInstruction::b)
      .def_readonly("c", &DecodedInstruction::c)
      .def("__eq__", [](const DecodedInstruction& x, const DecodedInstruction& y) { return x == y; }, py::is_operator())
      .def("__hash__", [](const DecodedInstruction& d) { return py::hash(py::int_(d.word)); })
      .def("__repr__", &decoded_repr)
      .def("__str__", [](const DecodedInstruction& d) { return disassemble(d.word); });
}

}  // namespace

void bind_decoding(py::module_& module) {
  // The class is registered before decode_instruction because pybind11 writes a function's
  // signature text when it is defined; an unregistered return type would show there under its C++
  // name.
  bind_decoded(module);
  // There is no unwrap here because decoding has no error case: an unmatched word becomes Data.
  // What remains to reject is an integer outside 32 bits, such as 0x100000000.
  module.def("decode_instruction",
             [](const Int& word) { return decode_instruction(narrow<std::uint32_t>(word, "word")); }, "word"_a,
             "Decodes one word into a DecodedInstruction; a word that matches no layout is ``InstructionKind.Data``.");
  module.def("disassemble", [](const Int& word) { return disassemble(narrow<std::uint32_t>(word, "word")); },
             "word"_a,
             "Assembler text of a word: a fixed word by its name, the others as mnemonic and operands "
             "(``delay 134``, ``send count=3 dir=1 addr=0x0``), a word of no known layout as ``.word 0x...``.");
  module.def(
      "kind_mnemonic",
      [](const py::object& kind) { return std::string(kind_mnemonic(from_enum<InstructionKind>("InstructionKind", kind, "kind"))); },
      "kind"_a, "The mnemonic of an InstructionKind: ``data``, ``row_entry``, ..., ``delay_xpic``.");
  module.def(
      "instruction_name",
      [](const Int& word) -> py::object {
        const std::string_view name = instruction_name(narrow<std::uint32_t>(word, "word"));
        // An empty name means that the word is not one of the fixed ones; Python gets None instead
        // of an empty string, so callers can test with "is None".
        if (name.empty()) return py::none();
        // The length is passed along because a string_view need not end in a null character.
        return py::str(name.data(), name.size());
      },
      "word"_a, "The name of a fixed word (``ROW_ENTRY_INSTRUCTION``, ...), or None for any other word.");
}

}  // namespace velquor::python
