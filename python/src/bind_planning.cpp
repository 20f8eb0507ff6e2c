// Topology, route timing, point-to-point and multicast plans, and the patch
// and offset operations (which return a new row and leave their argument as
// it was).

#include "arguments.hpp"
#include "bindings.hpp"
#include "errors.hpp"
#include "words.hpp"

#include <velquor/planning.hpp>

#include <sstream>
#include <string>

namespace velquor::python {
namespace {

using namespace py::literals;

// Lets Python plan transfers on a Topology and adjust the resulting rows. A caller builds a
// Topology, asks it for a Plan or a MulticastPlan, and hands single rows to the patching
// functions. A point-to-point receiver row must also pass through finalize_point_receiver before
// it runs, while multicast rows are executable as they come. Rows enter as integer sequences and
// leave as new lists, so nothing done to a list in Python reaches back into a plan. The route
// timing functions stand apart: they work on physical tiles and need no Topology.
template <class T>
std::string debug_text(const T& value) {
  // Any type with a stream operator will do; the two plan classes use this as their repr.
  std::ostringstream out;
  out << value;
  return out.str();
}

// Both classes are read-only from Python: their rows are properties without setters, and every
// read builds a fresh list. To change a row, take the list, patch it and construct a new plan.
void bind_plans(py::module_& m) {
  py::class_<Plan>(m, "Plan",
                   "A point-to-point plan. ``sender`` is an executable row; ``receiver`` carries the patch index "
                   "in word 0 and needs ``finalize_point_receiver`` before it runs. Rows are lists of nine ints.")
      .def(py::init([](const Ints& sender, const Ints& receiver) {
             // The sender is read first, as braced initialisation runs left to right, so a fault
             // in both rows is reported for the sender.
             return Plan{row_from(sender.value, "sender"), row_from(receiver.value, "receiver")};
           }),
           "sender"_a, "receiver"_a)
      .def_property_readonly("sender", [](const Plan& p) { return row_to_list(p.sender); })
      .def_property_readonly("receiver", [](const Plan& p) { return row_to_list(p.receiver); })
      .def("__eq__", [](const Plan& a, const Plan& b) { return a == b; }, py::is_operator())
      .def("__repr__", &debug_text<Plan>);
  py::class_<MulticastPlan>(m, "MulticastPlan",
                            "A multicast plan: an executable ``sender`` row and one executable row per receiver, "
                            "in the order of the receiver list.")
      .def(py::init([](const Ints& sender, const py::sequence& receivers) {
             // The plan starts with no receivers and gains one per row in the order given, which
             // is the order that ties a row to its tile. An empty sequence gives a plan with no
             // receiver rows.
             MulticastPlan plan{row_from(sender.value, "sender"), {}};
             // Every row is read under the name of the whole argument, so an error message does
             // not say which row was at fault.
             for (const py::handle row : receivers) plan.receivers.push_back(row_from(row, "receivers"));
             return plan;
           }),
           "sender"_a, "receivers"_a)
      .def_property_readonly("sender", [](const MulticastPlan& p) { return row_to_list(p.sender); })
      .def_property_readonly("receivers", [](const MulticastPlan& p) { return rows_to_list(p.receivers); })
      .def("__eq__", [](const MulticastPlan& a, const MulticastPlan& b) { return a == b; }, py::is_operator())
      .def("__repr__", &debug_text<MulticastPlan>);
}

// Narrowing comes before all the library's checks. A receiver of 70000 with a count of 0 is
// therefore reported for the receiver, although the library would look at the count first.
Plan point_to_point(const Topology& topology, const Int& sender_logical, const Int& receiver_logical,
                    const Int& count) {
  const auto sender = narrow<std::uint16_t>(sender_logical, "sender_logical");
  const auto receiver = narrow<std::uint16_t>(receiver_logical, "receiver_logical");
  return unwrap(topology.point_to_point(sender, receiver, narrow<std::uint32_t>(count, "count")));
}

// Plans one sender to many receivers. The result's rows follow the order of receiver_logical, so
// the caller can pair row i with entry i of the list it passed.
MulticastPlan multicast(const Topology& topology, const Int& sender_logical, const Ints& receiver_logical,
                        const Int& count, const Int& schedule_offset) {
  const auto sender = narrow<std::uint16_t>(sender_logical, "sender_logical");
  // Each entry is narrowed on its own, but repeats and unknown tiles that fit 16 bits pass here
  // and are left for the library to refuse.
  const auto receivers = narrow_all<std::uint16_t>(receiver_logical.value, "receiver_logical");
  const auto words = narrow<std::uint32_t>(count, "count");
  // The offset is unsigned and is added to the earliest possible start, so it can only delay the
  // transfer; the default of 0 keeps that start.
  const auto offset = narrow<std::uint32_t>(schedule_offset, "schedule_offset");
  // A ReceiverSet error can mean an empty list, a repeat, the sender itself or an unknown tile.
  // The explanation gets the topology, sender and list because those are what tell the four apart.
  return unwrap(topology.multicast(sender, receivers, words, offset),
                [&] { return explain_receiver_set(topology, sender, receivers); });
}

// Tiles are logical in every argument here except the constructor's list, whose values are
// physical tiles.
void bind_topology(py::module_& m) {
  py::class_<Topology>(m, "Topology",
                       "The map from logical tiles (as callers name them) to physical tiles. Build it once with "
                       "``Topology.quarn()`` and share it; it is only read.")
      .def(py::init([](const Ints& logical_to_physical) {
             // The position in the list is the logical tile and the value its physical tile: with
             // [5, 3], logical tile 1 is physical tile 3.
             return Topology{narrow_all<std::uint16_t>(logical_to_physical.value, "logical_to_physical")};
           }),
           "logical_to_physical"_a, "A topology whose logical tile i is physical tile ``logical_to_physical[i]``.")
      .def_static("quarn", &Topology::quarn, "The standard 1472-tile board.")
      .def_property_readonly("tile_count", &Topology::tile_count, "The number of logical tiles.")
      .def_property_readonly(
          "logical_to_physical", [](const Topology& t) { return py::list(py::cast(t.logical_to_physical)); },
          "Entry i is the physical tile of logical tile i (a new list).")
      .def(
          "physical",
          [](const Topology& t, const Int& logical) { return unwrap(t.physical(narrow<std::uint16_t>(logical, "logical"))); },
          "logical"_a, "The physical tile of ``logical``.\n\nRaises ExchangeError Tile(logical) past the last tile.")
      .def("point_to_point", &point_to_point, "sender_logical"_a, "receiver_logical"_a, "count"_a,
           "Plans a transfer of ``count`` words from one logical tile to another; the first word reaches the "
           "receiver's mux at cycle 112 of the exchange. Returns a Plan.\n\nRaises ExchangeError, in this order: "
           "Count(count) outside 1 to 4148; DuplicateTile when both tiles are the same; Tile for the sender, then "
           "the receiver; Schedule(\"sender delay\").")
      .def("multicast", &multicast, "sender_logical"_a, "receiver_logical"_a, "count"_a, "schedule_offset"_a = 0,
           "Plans one timed transfer of ``count`` words from ``sender_logical`` to every tile of "
           "``receiver_logical`` (a sequence of logical tiles), starting at the earliest cycle at which no receive "
           "falls before cycle 0, plus ``schedule_offset`` cycles. Returns a MulticastPlan.\n\nRaises "
           "ExchangeError, in this order: Count(count); Tile(sender_logical); ReceiverSet for an empty list, a "
           "repeat, the sender or an unknown tile; Schedule(\"multicast start cycle\") for a start past cycle "
           "4095; Schedule(\"multicast receive cycle\") for a receive past cycle 4095.")
      .def("__repr__", [](const Topology& t) { return "<Topology of " + std::to_string(t.tile_count()) + " tiles>"; });
}

// These functions return their result directly, without unwrap, so the only faults raised here
// come from narrowing the arguments.
void bind_route_timing(py::module_& m) {
  // Turns a library function of two physical tiles into a Python callable. The function is
  // captured by value because the callable outlives this scope.
  const auto pair = [](auto timing) {
    return [timing](const Int& source, const Int& destination) {
      // Narrowed in its own statement so that a bad source is reported before a bad destination.
      const auto from = narrow<std::uint32_t>(source, "source");
      return timing(from, narrow<std::uint32_t>(destination, "destination"));
    };
  };
  m.def("route_displacement", pair(&route_displacement), "source"_a, "destination"_a,
        "How far, and in which sense, data travels from the source's mux to the destination (physical tiles): "
        "between -47 and 47, never 0.");
  // Follows the sign of route_displacement for the same pair: a displacement of -47 gives code 2.
  m.def("direction", pair(&direction), "source"_a, "destination"_a,
        "The direction code of the source's send words: 1 for a positive displacement, 2 for a negative one.");
  // The tiles go in unsigned but the result is signed, so callers must not treat it as a plain
  // cycle count.
  m.def("time_to_mux", pair(&time_to_mux), "source"_a, "destination"_a,
        "Cycles from the source to the destination's mux (physical tiles); may be negative.");
  // Takes one tile, so it cannot use pair, and it needs no Topology because it covers the standard
  // board alone.
  m.def("quarn_logical_to_physical",
        [](const Int& logical) { return quarn_logical_to_physical(narrow<std::uint16_t>(logical, "logical")); },
        "logical"_a, "The physical tile of a logical tile on the standard board.");
}

// The two address patches and offset_plan edit a row in place, so each binding reads the argument
// into a local row, edits that and returns it as a new list. When the library refuses, unwrap
// throws and the local row is dropped.
void bind_patching(py::module_& m) {
  m.def(
      "patch_sender_address",
      [](const Ints& row, const Int& byte_address) {
        ExchangeRow copy = row_from(row.value, "row");
        // The row stores a word address, the byte address divided by 4. 0xFFFFC becomes 0x3FFFF,
        // the highest that fits; 0x100000 would become 0x40000 and is refused.
        unwrap(patch_sender_address(copy, narrow<std::uint32_t>(byte_address, "byte_address")));
        return row_to_list(copy);
      },
      "row"_a, "byte_address"_a,
      "A new row: ``row`` with the source buffer's byte address in its first send word.\n\nRaises ExchangeError "
      "Address(byte_address) when the address is not a multiple of 4, its word address is above 0x3FFFF, or the "
      "row has no send word.");
  m.def(
      "patch_receiver_address",
      [](const Ints& row, const Int& byte_address) {
        ExchangeRow copy = row_from(row.value, "row");
        // The window from 0x50000 to 0x57FFC holds 8192 words, a far narrower range than a sender
        // address may use.
        unwrap(patch_receiver_address(copy, narrow<std::uint32_t>(byte_address, "byte_address")));
        return row_to_list(copy);
      },
      "row"_a, "byte_address"_a,
      "A new row: ``row`` with the destination's byte address (in the receive window, 0x50000 to 0x57FFC) in "
      "its first PIC delay.\n\nRaises ExchangeError Address(byte_address) for an address outside the window or "
      "not a multiple of 4, or a row with no PIC delay.");
  m.def(
      "offset_plan",
      [](const Ints& row, const Int& cycles) {
        ExchangeRow copy = row_from(row.value, "row");
        // The inserted delay pushes the later words back by one, so the row needs a spare word. A
        // return in word 7 can move to word 8, but one already in word 8, the last of nine, has
        // nowhere to go.
        unwrap(offset_plan(copy, narrow<std::uint32_t>(cycles, "cycles")));
        return row_to_list(copy);
      },
      "row"_a, "cycles"_a,
      "A new row that starts ``cycles`` later (a delay inserted after the entry word).\n\nRaises ExchangeError "
      "Schedule: \"plan offset entry\", \"plan offset return\", \"plan offset range\" (return in word 8, or more "
      "than 0x80000 cycles).");
  m.def(
      "finalize_point_receiver",
      [](const Ints& row, const Int& source_physical) {
        // Constant, unlike the copies above, because finalize_point_receiver returns a new row and
        // does not edit the one it is given.
        const ExchangeRow copy = row_from(row.value, "row");
        // A tile such as 9000 passes the 16-bit narrowing but exceeds 0x1FFF, which is 8191, so
        // the library refuses it with a Schedule error.
        return row_to_list(unwrap(finalize_point_receiver(copy, narrow<std::uint16_t>(source_physical, "source_physical"))));
      },
      "row"_a, "source_physical"_a,
      "The executable row of a point-to-point receiver row, naming the sender's physical tile.\n\nRaises "
      "ExchangeError Schedule(\"point receiver patch index\") for an index of 8 or more or a tile above 0x1FFF.");
  // Zero and 4149 fit 32 bits and raise the library's Count error; -1 does not fit and already
  // fails in narrow.
  m.def("validate_count", [](const Int& count) { unwrap(validate_count(narrow<std::uint32_t>(count, "count"))); },
        "count"_a, "Returns None when 1 <= count <= 4148.\n\nRaises ExchangeError Count(count) otherwise.");
}

}  // namespace

void bind_planning(py::module_& module) {
  // The four constants become plain Python integers when the module loads. Assigning to them from
  // Python changes nothing in the library.
  module.attr("QUARN_TILE_COUNT") = QUARN_TILE_COUNT;
  module.attr("MAX_TRANSFER_WORDS") = MAX_TRANSFER_WORDS;
  module.attr("RECEIVE_WINDOW_BASE") = RECEIVE_WINDOW_BASE;
  module.attr("RECEIVE_WINDOW_WORDS") = RECEIVE_WINDOW_WORDS;
  // The plan classes come before the topology so that the signatures of its planning methods can
  // name them.
  bind_plans(module);
  bind_topology(module);
  bind_route_timing(module);
  bind_patching(module);
}

}  // namespace velquor::python
