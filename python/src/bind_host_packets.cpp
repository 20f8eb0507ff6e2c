// Host packet headers, size classes, host mux and request tile, and the
// chunking of host transfers.

#include "arguments.hpp"
#include "bindings.hpp"
#include "errors.hpp"

#include <velquor/host_packets.hpp>

#include <sstream>
#include <string>

namespace velquor::python {
namespace {

using namespace py::literals;

// Turns a value into text through its stream operator, so each type passed to add_value_methods
// needs an operator<< as well as an operator==.
template <class T>
std::string debug_text(const T& value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

template <class T>
void add_value_methods(py::class_<T>& cls) {
  // py::is_operator makes a comparison with an unrelated type return NotImplemented, so Python
  // evaluates == to False instead of raising TypeError. pybind11 also sets __hash__ to None on a
  // class that gains __eq__ without a hash of its own, so HostHierarchy and HostTransferChunk
  // cannot be dict keys or set members.
  cls.def("__eq__", [](const T& a, const T& b) { return a == b; }, py::is_operator())
      .def("__repr__", &debug_text<T>);
}

// HostPacketHeader comes first because the HostTransferChunk constructor takes one and its
// signature text is written when the constructor is defined.
void bind_records(py::module_& m) {
  py::class_<HostPacketHeader> header_class(m, "HostPacketHeader",
                                      "The two header words of a host packet, stored in this order in tile memory.");
  // The constructor checks only that both words fit 32 bits, so it accepts pairs that no packet
  // function would produce. The hash covers both words in order, matching equality, and the
  // read-only fields keep it stable while a header is a dict key.
  header_class
      .def(py::init([](const Int& word0, const Int& word1) {
             const auto first = narrow<std::uint32_t>(word0, "word0");
             return HostPacketHeader{first, narrow<std::uint32_t>(word1, "word1")};
           }),
           "word0"_a, "word1"_a)
      .def_readonly("word0", &HostPacketHeader::word0)
      .def_readonly("word1", &HostPacketHeader::word1)
      .def("__hash__", [](const HostPacketHeader& h) { return py::hash(py::make_tuple(h.word0, h.word1)); });
  add_value_methods(header_class);

  py::class_<HostHierarchy> hierarchy(m, "HostHierarchy",
                                      "The tiles of a host request: the request tile and the target (physical).");
  // Without a constructor, instances reach Python through host_hierarchy, which validates the
  // target tile first.
  hierarchy.def_readonly("xreq_physical_tile", &HostHierarchy::xreq_physical_tile)
      .def_readonly("target_physical_tile", &HostHierarchy::target_physical_tile);
  add_value_methods(hierarchy);

  py::class_<HostTransferChunk> chunk(m, "HostTransferChunk",
                                      "One packet of a host transfer: where its first byte lies in the tile and in "
                                      "host memory, its length in bytes and its header.");
  // The fields are taken as given: nothing here compares the header with the address, offset or
  // length beside it. Chunks whose parts belong together come from the two plan functions.
  chunk
      .def(py::init([](const Int& tile_address, const Int& host_offset, const Int& bytes,
                       const HostPacketHeader& header) {
             const auto tile = narrow<std::uint32_t>(tile_address, "tile_address");
             const auto host = narrow<std::uint32_t>(host_offset, "host_offset");
             return HostTransferChunk{tile, host, narrow<std::uint32_t>(bytes, "bytes"), header};
           }),
           "tile_address"_a, "host_offset"_a, "bytes"_a, "header"_a)
      .def_readonly("tile_address", &HostTransferChunk::tile_address)
      .def_readonly("host_offset", &HostTransferChunk::host_offset)
      .def_readonly("bytes", &HostTransferChunk::bytes)
      .def_readonly("header", &HostTransferChunk::header);
  add_value_methods(chunk);
}

void bind_headers(py::module_& m) {
  m.def("validate_host_tile",
        [](const Int& physical_tile) {
          const auto tile = narrow<std::uint16_t>(physical_tile, "physical_tile");
          // The explanation is passed as a callable, not as finished text, so its construction is
          // left to unwrap. It captures tile by reference, which holds because unwrap runs while
          // the local is alive. Tiles 4096 to 65535 fit uint16_t and fail here; 65536 already
          // fails in narrow.
          unwrap(validate_host_tile(tile), [&] { return explain_host_tile(tile); });
        },
        "physical_tile"_a, "Returns None for physical tiles 0 to 4095.\n\nRaises ExchangeError HostPacket above 4095.");
  // The class depends on the offset as well as the length. With offset 128, 60 bytes are Short and
  // 64 are Long; with offset 4, 64 bytes fit neither, being too long for Short and misaligned for
  // Long. A length of 68 fits neither at any offset.
  m.def(
      "host_packet_size",
      [](const Int& host_offset, const Int& bytes) {
        const auto offset = narrow<std::uint32_t>(host_offset, "host_offset");
        return to_enum("HostPacketSize", unwrap(host_packet_size(offset, narrow<std::uint32_t>(bytes, "bytes"))));
      },
      "host_offset"_a, "bytes"_a,
      "The HostPacketSize of a packet: Short for 4 to 60 bytes with both values multiples of 4, else Long for 64 "
      "to 1024 bytes with both multiples of 64.\n\nRaises ExchangeError HostPacket when neither fits.");
  // The size class comes from the caller and is not compared here with what host_packet_size would
  // choose for the same offset and length, so pass that function's result.
  m.def(
      "host_address_length",
      [](const Int& host_offset, const Int& bytes, const py::object& size) {
        const auto offset = narrow<std::uint32_t>(host_offset, "host_offset");
        const auto length = narrow<std::uint32_t>(bytes, "bytes");
        return unwrap(host_address_length(offset, length, from_enum<HostPacketSize>("HostPacketSize", size, "size")));
      },
      "host_offset"_a, "bytes"_a, "size"_a,
      "The host address and length field of ``word1`` (bits 0 to 30).\n\nRaises ExchangeError HostPacket when "
      "the packed value is above 0x7FFFFFFF.");
  // The two route functions skip the tile check, so numbers from 4096 to 65535 are accepted too.
  // Call validate_host_tile first when the tile is not known to be in range.
  m.def("host_route_word0",
        [](const Int& physical_tile) { return host_route_word0(narrow<std::uint16_t>(physical_tile, "physical_tile")); },
        "physical_tile"_a, "The route bits of ``word0`` (not validated).");
  m.def("host_route_word1",
        [](const Int& physical_tile) { return host_route_word1(narrow<std::uint16_t>(physical_tile, "physical_tile")); },
        "physical_tile"_a, "The route bit of ``word1`` (not validated).");
  // The window from 0x50000 up to 0x54000 spans 16384 bytes, which gives 512 start addresses in
  // steps of 32, the last one 0x53FE0.
  m.def(
      "host_to_tile_packet",
      [](const Int& physical_tile, const Int& tile_address, const Int& host_offset, const Int& bytes) {
        const auto tile = narrow<std::uint16_t>(physical_tile, "physical_tile");
        const auto address = narrow<std::uint32_t>(tile_address, "tile_address");
        const auto offset = narrow<std::uint32_t>(host_offset, "host_offset");
        const auto length = narrow<std::uint32_t>(bytes, "bytes");
        // The explain function must get the same narrowed values, in the same order, as the
        // encoder, or its message would describe a different packet.
        return unwrap(host_to_tile_packet(tile, address, offset, length),
                      [&] { return explain_host_to_tile_packet(tile, address, offset, length); });
      },
      "physical_tile"_a, "tile_address"_a, "host_offset"_a, "bytes"_a,
      "The HostPacketHeader of a packet of ``bytes`` bytes from ``host_offset`` in host memory into "
      "``tile_address`` of the tile's host-to-tile window, stream-end bits set.\n\nRaises ExchangeError "
      "HostPacket: tile above 4095; address below 0x50000, not a multiple of 32 or 0x54000 or more; no size class "
      "fits; host address too large.");
  // No tile address is taken, since this header is built from the tile, the host offset and the
  // length alone. For planned transfers the address in the tile is kept in
  // HostTransferChunk.tile_address.
  m.def(
      "tile_to_host_packet",
      [](const Int& physical_tile, const Int& host_offset, const Int& bytes) {
        const auto tile = narrow<std::uint16_t>(physical_tile, "physical_tile");
        const auto offset = narrow<std::uint32_t>(host_offset, "host_offset");
        const auto length = narrow<std::uint32_t>(bytes, "bytes");
        return unwrap(tile_to_host_packet(tile, offset, length),
                      [&] { return explain_tile_to_host_packet(tile, offset, length); });
      },
      "physical_tile"_a, "host_offset"_a, "bytes"_a,
      "The HostPacketHeader of a packet of ``bytes`` bytes from the tile to ``host_offset``.\n\nRaises "
      "ExchangeError HostPacket: tile above 4095; no size class fits; host address too large.");
  m.def(
      "zero_byte_read_packet",
      [](const Int& physical_tile, const Int& dummy_tile_address) {
        const auto tile = narrow<std::uint16_t>(physical_tile, "physical_tile");
        const auto address = narrow<std::uint32_t>(dummy_tile_address, "dummy_tile_address");
        // The last argument gives unwrap this function's own parameter name, because the address
        // is called dummy_tile_address here and tile_address in host_to_tile_packet.
        // host_hierarchy does the same with target_physical_tile.
        return unwrap(zero_byte_read_packet(tile, address),
                      [&] { return explain_zero_byte_read_packet(tile, address); }, "dummy_tile_address");
      },
      "physical_tile"_a, "dummy_tile_address"_a,
      "The HostPacketHeader of a read of no bytes naming ``dummy_tile_address``.\n\nRaises ExchangeError "
      "HostPacket: tile above 4095; address outside the window or not a multiple of 32.");
  // The mask 0x3D keeps bits 0 and 2 to 5, so many tiles share one mux: tiles 1 and 3 both give
  // 0x601, and tile 0x7F gives 0x63D.
  m.def("host_mux_for_tile",
        [](const Int& physical_tile) {
          const auto tile = narrow<std::uint16_t>(physical_tile, "physical_tile");
          return unwrap(host_mux_for_tile(tile), [&] { return explain_host_tile(tile); });
        },
        "physical_tile"_a,
        "The host mux of a tile, 0x600 + (tile AND 0x3D).\n\nRaises ExchangeError HostPacket above 4095.");
  // The request tile uses the same mask as the mux. Target 70 is 0x46, and 0x46 AND 0x3D is 4, so
  // tile 4 makes the request for it.
  m.def("host_hierarchy",
        [](const Int& target_physical_tile) {
          const auto tile = narrow<std::uint16_t>(target_physical_tile, "target_physical_tile");
          return unwrap(host_hierarchy(tile), [&] { return explain_host_tile(tile); }, "target_physical_tile");
        },
        "target_physical_tile"_a,
        "The HostHierarchy of a target tile: its request tile (target AND 0x3D) and itself.\n\nRaises "
        "ExchangeError HostPacket above 4095.");
}

// Makes one wrapper out of a planner and its matching explain function, which must accept the same
// four operands in the same order. Both are captured by value because the returned lambda lives on
// in the module after this call. The inner explain lambda can capture by reference, as it is used
// while unwrap runs and the narrowed locals still exist.
template <class Plan, class Explain>
auto chunking(Plan plan, Explain explain) {
  return [plan, explain](const Int& physical_tile, const Int& tile_address, const Int& host_offset, const Int& bytes) {
    const auto tile = narrow<std::uint16_t>(physical_tile, "physical_tile");
    const auto address = narrow<std::uint32_t>(tile_address, "tile_address");
    const auto offset = narrow<std::uint32_t>(host_offset, "host_offset");
    const auto length = narrow<std::uint32_t>(bytes, "bytes");
    return unwrap(plan(tile, address, offset, length), [&] { return explain(tile, address, offset, length); });
  };
}

// The two directions share their operand order, tile address before host offset, even though the
// data flows opposite ways. Their packet limits differ: 4096 bytes need at least 4 packets towards
// the tile but at least 16 towards the host.
void bind_chunking(py::module_& m) {
  m.def("plan_host_to_tile", chunking(&plan_host_to_tile, &explain_plan_host_to_tile), "physical_tile"_a, "tile_address"_a, "host_offset"_a,
        "bytes"_a,
        "The packets (a list of HostTransferChunk) of a transfer of ``bytes`` bytes from ``host_offset`` in host "
        "memory to ``tile_address`` in the tile's host-to-tile window, each at most 1024 bytes.\n\nRaises "
        "ExchangeError HostPacket: ``bytes`` 0 or not a multiple of 4, a misaligned address or offset, a chunk "
        "header that fails, an address past 0xFFFFFFFF.");
  m.def("plan_tile_to_host", chunking(&plan_tile_to_host, &explain_plan_tile_to_host), "physical_tile"_a, "tile_address"_a, "host_offset"_a,
        "bytes"_a,
        "The packets (a list of HostTransferChunk) of a transfer of ``bytes`` bytes from ``tile_address`` in the "
        "tile to ``host_offset`` in host memory, each at most 256 bytes.\n\nRaises ExchangeError HostPacket as "
        "plan_host_to_tile does.");
}

}  // namespace

void bind_host_packets(py::module_& module) {
  module.attr("HOST_PAGE_BYTES") = HOST_PAGE_BYTES;
  module.attr("TILE_TO_HOST_MAX_BYTES") = TILE_TO_HOST_MAX_BYTES;
  module.attr("HOST_TO_TILE_STREAM_END_BITS") = HOST_TO_TILE_STREAM_END_BITS;
  // Records are registered before the functions that return them, so that the signature texts of
  // those functions show the Python class names.
  bind_records(module);
  bind_headers(module);
  bind_chunking(module);
}

}  // namespace velquor::python
