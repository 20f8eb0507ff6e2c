// Host operation wrappers and host program assemblers. Programs cross as
// `array('I')`.

#include "arguments.hpp"
#include "bindings.hpp"
#include "errors.hpp"
#include "words.hpp"

#include <velquor/host_programs.hpp>

#include <sstream>
#include <string>
#include <vector>

namespace velquor::python {
namespace {

using namespace py::literals;

// Exposes the building of host programs to Python: plain integers and word sequences come in, and
// a TileToHostProgram or a new array of words goes out. The functions that can be refused share
// one path: every argument is narrowed under its Python name, the library function is called, and
// unwrap either yields the value or raises with the explanation its lambda supplies. Narrowing
// therefore reports its faults ahead of the library. Calls share no state, so a program from one
// call reaches the next only because the Python caller passes it on.
void bind_program(py::module_& m) {
  py::class_<TileToHostProgram>(m, "TileToHostProgram",
                                "A host program: the ``instructions`` a tile runs and the ``packet_words`` its sends "
                                "read, packet word i at byte address packet_address + 4 * i (each an "
                                "``array('I')``).")
      .def(py::init([](const Ints& instructions, const Ints& packet_words) {
             // Braced initialisation runs left to right, so instructions are read before
             // packet_words and a fault in both is reported for instructions.
             return TileToHostProgram{words_from(instructions.value, "instructions"),
                                      words_from(packet_words.value, "packet_words")};
           }),
           "instructions"_a, "packet_words"_a)
      .def_property_readonly("instructions", [](const TileToHostProgram& p) { return words_to_array(p.instructions); })
      .def_property_readonly("packet_words", [](const TileToHostProgram& p) { return words_to_array(p.packet_words); })
      .def("__eq__", [](const TileToHostProgram& a, const TileToHostProgram& b) { return a == b; }, py::is_operator())
      .def("__repr__", [](const TileToHostProgram& p) {
        // The text comes from the library's own stream operator, so Python and C++ show a program
        // alike.
        std::ostringstream out;
        out << p;
        return out.str();
      });
}

// Each wrapper takes the words of an existing operation and gives back a longer program as a new
// array. Only append_local_host_completion has no refusal to pass on; the others go through
// unwrap.
void bind_wrappers(py::module_& m) {
  m.def(
      "append_local_host_completion",
      [](const Ints& instructions) {
        // The library appends to the vector it is given, so the words are first read into a local
        // one and the caller's sequence keeps its length.
        std::vector<std::uint32_t> words = words_from(instructions.value, "instructions");
        append_local_host_completion(words);
        return words_to_array(words);
      },
      "instructions"_a,
      "A new ``array('I')``: ``instructions`` followed by the host completion (SYNC_ALL_INSTRUCTION, then the "
      "on-chip mux setting).");
  m.def(
      "wrap_host_operation",
      [](const Int& physical_tile, const Ints& operation, const Int& entry_sync) {
        // The arguments are narrowed in separate statements to fix which fault is reported first.
        // Inside the call itself C++ leaves the order of argument evaluation open.
        const auto tile = narrow<std::uint16_t>(physical_tile, "physical_tile");
        const auto words = words_from(operation.value, "operation");
        const auto sync = narrow<std::uint32_t>(entry_sync, "entry_sync");
        // Two limits apply to the tile. 70000 does not fit 16 bits and stops at narrow, while 5000
        // fits, reaches the library and is refused there as a tile above 4095.
        return words_to_array(unwrap(wrap_host_operation(tile, words, sync), [&] { return explain_host_tile(tile); }));
      },
      "physical_tile"_a, "operation"_a, "entry_sync"_a,
      "Runs a host operation (a program ending with ROW_RETURN_INSTRUCTION) on ``physical_tile``: 6 words more "
      "than ``operation``.\n\nRaises ExchangeError Schedule(\"host target operation return\"), then HostPacket "
      "for a tile above 4095.");
  // Builds the Python callable for a library function that takes just a tile and the operation's
  // words, so that both users below convert and explain alike. The inner lambda holds the function
  // pointer by value because it lives on in the module long after this function has returned.
  const auto wrap = [](auto wrapper) {
    return [wrapper](const Int& physical_tile, const Ints& operation) {
      // The tile gets its own variable because the explanation needs it too, and because it has to
      // be checked before the operation is read.
      const auto tile = narrow<std::uint16_t>(physical_tile, "physical_tile");
      return words_to_array(
          unwrap(wrapper(tile, words_from(operation.value, "operation")), [&] { return explain_host_tile(tile); }));
    };
  };
  // The auto parameter deduces its type from this pointer, which works only while the library name
  // has a single overload. A second one would need a cast here.
  m.def("wrap_host_xreq_operation", wrap(&wrap_host_xreq_operation), "physical_tile"_a, "operation"_a,
        "wrap_host_operation with entry sync SYNC_HOST_INSTRUCTION, for a host request program on its request tile.");
  // Only the function handed over differs from the binding above; the entry sync is not a Python
  // argument in either.
  m.def("wrap_host_target_operation", wrap(&wrap_host_target_operation), "physical_tile"_a, "operation"_a,
        "wrap_host_operation with entry sync SYNC_ALL_INSTRUCTION, for a target program on its own tile.");
  // Written out in full because the third argument does not fit the two-argument callable that
  // wrap produces.
  m.def(
      "wrap_combined_host_operation",
      [](const Int& physical_tile, const Ints& operation, const Int& xreq_packet_address) {
        const auto tile = narrow<std::uint16_t>(physical_tile, "physical_tile");
        const auto words = words_from(operation.value, "operation");
        // The address goes to the library but not to explain_host_tile, whose explanation rests on
        // the tile alone.
        const auto address = narrow<std::uint32_t>(xreq_packet_address, "xreq_packet_address");
        return words_to_array(
            unwrap(wrap_combined_host_operation(tile, words, address), [&] { return explain_host_tile(tile); }));
      },
      "physical_tile"_a, "operation"_a, "xreq_packet_address"_a,
      "Runs a target program on ``physical_tile`` and issues the host request from the same tile: 7 words more "
      "than ``operation``.\n\nRaises ExchangeError Schedule(\"local host operation return\"), Schedule(\"local "
      "host operation prefix\"), HostPacket for a tile above 4095, Schedule(\"send instruction operand\").");
}

// The assemblers start from numbers, not from existing words. Four of them return a
// TileToHostProgram, which pybind11 converts through the class registered in bind_program;
// tile_to_host_target_instructions returns bare words.
void bind_assemblers(py::module_& m) {
  m.def(
      "assemble_host_xreq_program",
      [](const Int& target_physical_tile, const Int& packet_address) {
        const auto tile = narrow<std::uint16_t>(target_physical_tile, "target_physical_tile");
        const auto address = narrow<std::uint32_t>(packet_address, "packet_address");
        // The explanation gets the same tile and address as the assembler. Address 12, for
        // example, passes narrow but is not a multiple of 8, so the refusal comes from the
        // library.
        return unwrap(assemble_host_xreq_program(tile, address),
                      [&] { return explain_host_xreq_program(tile, address); });
      },
      "target_physical_tile"_a, "packet_address"_a,
      "The host request for a target tile (a TileToHostProgram).\n\nRaises ExchangeError HostPacket (tile above "
      "4095, address not a multiple of 8, no bitmap position), Schedule(\"send instruction operand\").");
  m.def(
      "assemble_host_command_read_program",
      [](const Int& packet_address, const Int& destination_address, const Int& host_offset) {
        // All three values have the same type, so the compiler cannot notice a swap. Keep the
        // order packet, destination, offset in both the assembler and the explanation.
        const auto packet = narrow<std::uint32_t>(packet_address, "packet_address");
        const auto destination = narrow<std::uint32_t>(destination_address, "destination_address");
        const auto offset = narrow<std::uint32_t>(host_offset, "host_offset");
        return unwrap(assemble_host_command_read_program(packet, destination, offset),
                      [&] { return explain_host_command_read_program(packet, destination, offset); });
      },
      "packet_address"_a, "destination_address"_a, "host_offset"_a,
      "A program for physical tile 0 that reads one command word from the host (a TileToHostProgram).\n\nRaises "
      "ExchangeError HostPacket, Schedule(\"send instruction operand\").");
  m.def(
      "assemble_host_to_tile_target_program",
      [](const Int& physical_tile, const Int& tile_address, const Int& host_offset, const Int& bytes,
         const Int& packet_address) {
        // Only the tile is 16 bits wide; the four values after it are 32 bits each and are told
        // apart by position alone.
        const auto tile = narrow<std::uint16_t>(physical_tile, "physical_tile");
        const auto address = narrow<std::uint32_t>(tile_address, "tile_address");
        const auto offset = narrow<std::uint32_t>(host_offset, "host_offset");
        const auto length = narrow<std::uint32_t>(bytes, "bytes");
        const auto packet = narrow<std::uint32_t>(packet_address, "packet_address");
        // The packet address goes last, after the length, in the assembler and in the explanation.
        return unwrap(assemble_host_to_tile_target_program(tile, address, offset, length, packet),
                      [&] { return explain_host_to_tile_target_program(tile, address, offset, length, packet); });
      },
      "physical_tile"_a, "tile_address"_a, "host_offset"_a, "bytes"_a, "packet_address"_a,
      "The target program of a host-to-tile transfer (a TileToHostProgram).\n\nRaises ExchangeError HostPacket, "
      "Schedule(\"send instruction operand\").");
  // pybind11 converts chunks before the body runs, so a wrong element type is refused by argument
  // matching and never reaches narrow.
  m.def(
      "tile_to_host_target_instructions",
      [](const std::vector<HostTransferChunk>& chunks, const Int& packet_address, const Int& close_address) {
        const auto packet = narrow<std::uint32_t>(packet_address, "packet_address");
        const auto close = narrow<std::uint32_t>(close_address, "close_address");
        // The explanation is built from the chunks and the packet address; the close address plays
        // no part in it.
        return words_to_array(unwrap(tile_to_host_target_instructions(chunks, packet, close),
                                     [&] { return explain_tile_to_host_target_instructions(chunks, packet); }));
      },
      "chunks"_a, "packet_address"_a, "close_address"_a,
      "The instructions (an ``array('I')``) of a tile-to-host target program over ``chunks`` (HostTransferChunk "
      "records).\n\nRaises ExchangeError HostPacket, Schedule(\"send instruction operand\").");
  // Takes the same five values as the host-to-tile assembler, in the same order, with the command
  // address added at the end.
  m.def(
      "assemble_tile_to_host_target_program",
      [](const Int& physical_tile, const Int& tile_address, const Int& host_offset, const Int& bytes,
         const Int& packet_address, const Int& command_address) {
        const auto tile = narrow<std::uint16_t>(physical_tile, "physical_tile");
        const auto address = narrow<std::uint32_t>(tile_address, "tile_address");
        const auto offset = narrow<std::uint32_t>(host_offset, "host_offset");
        const auto length = narrow<std::uint32_t>(bytes, "bytes");
        const auto packet = narrow<std::uint32_t>(packet_address, "packet_address");
        const auto command = narrow<std::uint32_t>(command_address, "command_address");
        // The lambda borrows the narrowed locals, so the explanation sees exactly the values the
        // assembler was given.
        return unwrap(assemble_tile_to_host_target_program(tile, address, offset, length, packet, command), [&] {
          return explain_tile_to_host_target_program(tile, address, offset, length, packet, command);
        });
      },
      "physical_tile"_a, "tile_address"_a, "host_offset"_a, "bytes"_a, "packet_address"_a, "command_address"_a,
      "The target program of a tile-to-host transfer (a TileToHostProgram).\n\nRaises ExchangeError HostPacket, "
      "Schedule(\"send instruction operand\").");
}

}  // namespace

// The class is registered first because pybind11 writes a function's signature text when it is
// defined. Defined earlier, the assemblers would show the raw C++ type name in their help.
void bind_host_programs(py::module_& module) {
  bind_program(module);
  bind_wrappers(module);
  bind_assemblers(module);
}

}  // namespace velquor::python
