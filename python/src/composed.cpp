/*
 * Exposes composed exchanges, their transfers, pieces and tile programs as Python classes, and
 * turns the analysis that comes with them into objects of velquor._exchange. A Composed owns the
 * library's value; its transfers and programs become tuples on first access and stay in the
 * object, so repeated reads give the same tuple. The critical chain, bound witness and busiest
 * wait are converted anew at each read. tile_programs goes the opposite way, from a Python
 * argument back to library programs.
 */
#include "composed.hpp"

#include "arguments.hpp"
#include "words.hpp"

#include <string>
#include <utility>

namespace velquor::python {
namespace {

using namespace py::literals;

// Casting a const element copies it, so the tuple stays valid after the vector is gone. A new
// tuple has null slots, and the loop fills them before the tuple leaves the function.
template <class Item>
py::tuple tuple_of(const std::vector<Item>& items) {
  py::tuple tuple(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) tuple[i] = py::cast(items[i]);
  return tuple;
}

void bind_program(py::module_& m) {
  py::class_<TileProgram>(m, "TileProgram",
                          "One tile's whole program: ``logical_tile``, ``physical_tile`` (None when not known) and "
                          "its ``words`` (an ``array('I')``).")
      .def(py::init([](const Int& logical_tile, const Ints& words, const py::object& physical_tile) {
             TileProgram program{narrow<std::uint16_t>(logical_tile, "logical_tile"), std::nullopt,
                                 words_from(words.value, "words")};
             // None leaves the optional empty while 0 is stored as a tile number, which is why the
             // argument arrives as a plain object and is tested before it is narrowed.
             if (!physical_tile.is_none()) program.physical_tile = narrow<std::uint16_t>(physical_tile, {"physical_tile", std::nullopt});
             return program;
           }),
           "logical_tile"_a, "words"_a, "physical_tile"_a = py::none())
      .def_readonly("logical_tile", &TileProgram::logical_tile)
      .def_readonly("physical_tile", &TileProgram::physical_tile)
      .def_property_readonly("words", [](const TileProgram& p) { return words_to_array(p.words); })
      .def_property_readonly(
          "word_count", [](const TileProgram& p) { return p.words.size(); }, "``len(words)``, without copying them.")
      .def("__eq__", [](const TileProgram& a, const TileProgram& b) { return a == b; }, py::is_operator())
      .def("__repr__", [](const TileProgram& p) {
        return "<TileProgram of logical tile " + std::to_string(p.logical_tile) + ": " +
               std::to_string(p.words.size()) + " words>";
      });
}

void bind_pieces(py::module_& m) {
  py::class_<ComposedPiece>(m, "ComposedPiece",
                            "One planned piece of a transfer (a transfer longer than 4148 words is cut into "
                            "consecutive pieces, addresses advancing).")
      .def_readonly("start_cycle", &ComposedPiece::start_cycle, "Cycle of the sender's send word.")
      .def_readonly("words", &ComposedPiece::words)
      .def_readonly("source", &ComposedPiece::source, "Byte address on the sender.")
      .def_readonly("destination", &ComposedPiece::destination,
                    "Byte address on every receiver; the first receiver's when the transfer gives each its own.")
      .def_readonly("receive_cycles", &ComposedPiece::receive_cycles, "Receive cycle of each receiver, in order.")
      .def("__repr__", [](const ComposedPiece& p) {
        return "<ComposedPiece of " + std::to_string(p.words) + " words at cycle " + std::to_string(p.start_cycle) +
               ">";
      });
  // Nothing keeps the pieces tuple: each read copies the pieces again, unlike transfers and
  // programs of ComposedExchange, so a loop does better to read it once.
  py::class_<ComposedTransfer>(m, "ComposedTransfer", "A transfer as composed: its name and its pieces.")
      .def_readonly("name", &ComposedTransfer::name)
      .def_property_readonly("pieces", [](const ComposedTransfer& t) { return tuple_of(t.pieces); })
      .def("__repr__", [](const ComposedTransfer& t) {
        return "<ComposedTransfer " + std::string(py::repr(py::str(t.name))) + ": " +
               std::to_string(t.pieces.size()) + " pieces>";
      });
}

// Each link with its transfer's name beside its index.
py::tuple chain_links(const std::vector<ChainLink>& links, const ComposedExchange& exchange) {
  // The class is looked up once per call and reused for the links. Its arguments are positional,
  // so their order must match the constructor in velquor._exchange.
  const py::object make = py::module_::import("velquor._exchange").attr("ChainLink");
  py::tuple tuple(links.size());
  for (std::size_t i = 0; i < links.size(); ++i) {
    const ChainLink& link = links[i];
    // An index past the last transfer gives None instead of reading outside the vector: with 3
    // transfers, 0 to 2 find a name and 3 does not.
    const py::object name = link.transfer < exchange.transfers.size() ? py::str(exchange.transfers[link.transfer].name)
                                                                      : py::object(py::none());
    tuple[i] = make(link.transfer, link.piece, link.tile, link.role == LinkRole::Send ? "send" : "receive",
                    link.begin, link.end, chain_reason_name(link.reason), name);
  }
  return tuple;
}

// The fields of the witness's kind, and None for the others: tile 0 and
// cycle 0 are real values.
py::object bound_witness(const BoundWitness& w) {
  if (w.kind == WitnessKind::None) return py::none();
  const bool tile = w.kind == WitnessKind::Tile;
  const bool piece = w.kind == WitnessKind::Piece;
  const bool path = w.kind == WitnessKind::AfterPath;
  const bool search = w.kind == WitnessKind::WindowSearch || w.kind == WitnessKind::ExactSearch;
  const bool near = w.kind == WitnessKind::Neighbourhood;
  // Both arms of the conditional must be py::object to compile, and the value is cast only when
  // its field applies.
  const auto only = [](bool applies, const auto& value) { return applies ? py::cast(value) : py::object(py::none()); };
  // Tile fills tile, head, load, ahead and roles; Piece fills transfers and piece; AfterPath fills
  // transfers; the two searches fill refused; Neighbourhood fills tile, transfers, refused and
  // tiles. The arguments are positional, so a new field needs the same place here and in the
  // Python constructor. The py::tuple conversions give the witness immutable sequences.
  return py::module_::import("velquor._exchange")
      .attr("BoundWitness")(witness_kind_name(w.kind), w.value, only(tile || near, w.tile), only(tile, w.head),
                            only(tile, w.load), only(tile, w.ahead), only(tile, w.roles),
                            piece || path || near ? py::object(py::tuple(py::cast(w.transfers))) : py::object(py::none()),
                            only(piece, w.piece), only(search || near, w.refused),
                            near ? py::object(py::tuple(py::cast(w.tiles))) : py::object(py::none()));
}

// The exchange is needed only to turn the transfer indices in waits_for into names.
py::object tile_wait(const std::optional<TileWait>& wait, const ComposedExchange& exchange) {
  if (!wait) return py::none();
  return py::module_::import("velquor._exchange")
      .attr("TileWait")(wait->tile, wait->idle, wait->gap_begin, wait->gap_cycles,
                        chain_links(wait->waits_for, exchange));
}

void bind_exchange(py::module_& m) {
  py::class_<Composed>(m, "ComposedExchange",
                       "The result of ``compose_exchange``: the ``horizon`` on which every program ends, the "
                       "``lower_bound`` no schedule can beat, ``optimal`` (the horizon is proven minimal), the "
                       "``transfers`` as composed (in the order of the "
                       "description) and one program per logical tile (``programs``). ``to_json()`` gives the "
                       "document of ``velquor compose --format json``.")
      .def_property_readonly("horizon", [](const Composed& c) { return c.value.horizon; })
      .def_property_readonly("lower_bound", [](const Composed& c) { return c.value.lower_bound; })
      .def_property_readonly("optimal", [](const Composed& c) { return c.value.optimal; })
      .def_property_readonly(
          "transfers",
          [](Composed& c) {
            // A default py::object is a null handle, which tests false. An empty tuple is not
            // null, so an exchange without transfers is also converted just once. The getter takes
            // a non-const reference because of this write.
            if (!c.transfers) c.transfers = tuple_of(c.value.transfers);
            return c.transfers;
          },
          "A tuple of ComposedTransfer, in the order of the description.")
      .def_property_readonly(
          "programs",
          [](Composed& c) {
            // Keeping the tuple also keeps the identity of its TileProgram objects, which
            // largest_program relies on.
            if (!c.programs) c.programs = tuple_of(c.value.programs);
            return c.programs;
          },
          "A tuple of TileProgram, one per logical tile, in order.")
      .def_property_readonly(
          "largest_program",
          [](py::object self) -> py::object {
            const std::vector<TileProgram>& programs = self.cast<const Composed&>().value.programs;
            // Without this return, index 0 would be looked up in an empty tuple below and raise
            // IndexError.
            if (programs.empty()) return py::none();
            std::size_t largest = 0;
            for (std::size_t i = 1; i < programs.size(); ++i) {
              // The strict comparison keeps the first of equals: sizes 5, 9, 9 move largest from 0
              // to 1 and leave it there.
              if (programs[i].words.size() > programs[largest].words.size()) largest = i;
            }
            // Going through the Python property yields the element of the kept tuple rather than a
            // fresh copy, and builds that tuple if it has not been read yet.
            return self.attr("programs")[py::int_(largest)];
          },
          "The TileProgram of the most words (the lowest logical tile of equals), as ``velquor compose`` "
          "reports it; None when there are no programs.")
      .def_property_readonly(
          "busiest_tile", [](const Composed& c) { return busy_tile(c.busiest); },
          "The BusyTile of the description (the tile whose roles occupy the most cycles, never more than "
          "``lower_bound``), as ``velquor compose`` reports it; None when no tile has a role.")
      .def_property_readonly(
          "critical_chain", [](const Composed& c) { return chain_links(c.value.critical_chain, c.value); },
          "A tuple of ChainLink: the roles that end on the horizon, first to last, each starting when its "
          "reason frees it.")
      .def_property_readonly(
          "bound_witness", [](const Composed& c) { return bound_witness(c.value.bound_witness); },
          "The BoundWitness: what ``lower_bound`` is made of; None without transfers.")
      .def_property_readonly(
          "busiest_wait", [](const Composed& c) { return tile_wait(c.value.busiest_wait, c.value); },
          "The TileWait of the busiest tile: its idle cycles and its longest gap; None without transfers.")
      .def(
          "to_json",
          [](const Composed& c) {
            // Writing the document works on C++ data, so other Python threads may run meanwhile.
            // Nothing in this scope may use a Python object; the lock is taken again before the
            // string is converted for the caller.
            const py::gil_scoped_release unlocked;
            return write_composed_json(c.value);
          },
          "The composed exchange as one JSON document, as ``velquor compose --format json`` prints it.")
      .def("__repr__", [](const Composed& c) {
        return "<ComposedExchange: " + std::to_string(c.value.transfers.size()) + " transfers, horizon " +
               std::to_string(c.value.horizon) + ", lower bound " + std::to_string(c.value.lower_bound) +
               (c.value.optimal ? ", optimal>" : ">");
      });
}

}  // namespace

// Call this once per process, since pybind11 refuses to register a type twice. The tuples cast
// their elements on access, by which time the classes of all three steps exist.
void bind_composed(py::module_& module) {
  bind_program(module);
  bind_pieces(module);
  bind_exchange(module);
}

// An empty optional gives None, so tile 0 stays distinct from no tile.
py::object busy_tile(const std::optional<BusyTile>& busiest) {
  if (!busiest) return py::none();
  return py::module_::import("velquor._exchange").attr("BusyTile")(busiest->tile, busiest->cycles);
}

std::vector<TileProgram> tile_programs(py::handle programs) {
  // The library's vector is copied directly, without building the Python tuple of programs.
  if (py::isinstance<Composed>(programs)) return programs.cast<const Composed&>().value.programs;
  std::vector<TileProgram> result;
  // Any Python iterable works here, and each program is copied, so the result does not depend on
  // the argument's lifetime. An item that is not a TileProgram makes the cast throw, and the
  // partial result is dropped.
  for (const py::handle program : programs) result.push_back(program.cast<TileProgram>());
  return result;
}

}  // namespace velquor::python
