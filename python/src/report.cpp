/*
 * Exposes a verifier's report and the records in it as read-only Python classes. A Report owns the
 * library's value, and each record list is copied into a tuple when its property is first read,
 * then kept in a slot of the same object. The horizon, the clean flag and the busiest tile are
 * instead worked out from the value at each read. bind_report registers the record classes and the
 * report class, and adds a function that lists the finding names.
 */
#include "report.hpp"

#include "composed.hpp"
#include "errors.hpp"

#include <string>

namespace velquor::python {
namespace {

// The elements are copied by the cast, so a record held in Python does not point into the report's
// vector and may outlive the report.
template <class Item>
py::tuple tuple_of(const std::vector<Item>& items) {
  py::tuple tuple(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) tuple[i] = py::cast(items[i]);
  return tuple;
}

// A property that converts one vector of the report once and keeps it.
template <class Item>
auto cached(py::object Report::*slot, std::vector<Item> ExchangeReport::*items) {
  // The two member pointers are captured by value, because the getter lives on in the property
  // long after this function returns. A null slot means not yet converted; an empty vector gives
  // an empty tuple, which is not null, so it is not converted again. The slot and the vector must
  // belong together: pairing a slot with two vectors would make both properties return whichever
  // was read first.
  return [slot, items](Report& r) {
    if (!(r.*slot)) r.*slot = tuple_of(r.value.*items);
    return r.*slot;
  };
}

void bind_events(py::module_& m) {
  // The record classes have no constructor in Python, so instances come only from C++ values that
  // are cast.
  py::class_<VerifiedProgram>(m, "VerifiedProgram", "A program the verifier read (skipped programs are not listed).")
      .def_readonly("tile", &VerifiedProgram::tile, "Logical tile.")
      .def_readonly("physical", &VerifiedProgram::physical, "Its physical tile, from the topology.")
      .def_readonly("horizon", &VerifiedProgram::horizon, "Cycle on which its instructions end.")
      .def_readonly("words", &VerifiedProgram::words, "Number of words given.");
  py::class_<FoundSend>(m, "FoundSend", "A send found in a program.")
      .def_readonly("tile", &FoundSend::tile)
      .def_readonly("start_cycle", &FoundSend::start_cycle)
      .def_readonly("words", &FoundSend::words)
      .def_readonly("direction", &FoundSend::direction)
      .def_readonly("source", &FoundSend::source)
      .def_readonly("word_index", &FoundSend::word_index);
  py::class_<FoundReceive>(m, "FoundReceive", "A receive found in a program.")
      .def_readonly("tile", &FoundReceive::tile)
      .def_readonly("sender_physical", &FoundReceive::sender_physical)
      .def_readonly("sender", &FoundReceive::sender)
      .def_readonly("receive_cycle", &FoundReceive::receive_cycle)
      .def_readonly("words", &FoundReceive::words)
      .def_readonly("destination", &FoundReceive::destination)
      .def_readonly("end_cycle", &FoundReceive::end_cycle)
      .def_readonly("word_index", &FoundReceive::word_index)
      .def_readonly("well_formed", &FoundReceive::well_formed);
  py::class_<Role>(m, "Role", "The half-open interval [begin, end) of cycles a send or receive occupies on its tile.")
      .def_readonly("tile", &Role::tile)
      .def_property_readonly("kind", [](const Role& r) { return to_enum("RoleKind", r.kind); })
      .def_readonly("begin", &Role::begin)
      .def_readonly("end", &Role::end)
      .def_readonly("event", &Role::event, "Index into ``sends`` or ``receives``, by ``kind``.");
  py::class_<Match>(m, "Match", "A receive satisfied by a send (indices into ``sends`` and ``receives``).")
      .def_readonly("send", &Match::send)
      .def_readonly("receive", &Match::receive)
      .def_readonly("transfer", &Match::transfer, "The transfer it carries, when checked against a description.");
  py::class_<Finding>(m, "Finding", "One problem, placed at a tile, a cycle and a word, with a sentence.")
      .def_property_readonly("kind",
                             [](const Finding& f) {
                               // FindingKind is looked up by name, unlike RoleKind above, which
                               // goes through its integer. The values of the Python enum must
                               // therefore equal the strings of finding_name, or the call raises
                               // ValueError. The length is passed along because a string_view need
                               // not end in a null character.
                               const std::string_view name = finding_name(f.kind);
                               return python_class("FindingKind")(py::str(name.data(), name.size()));
                             })
      .def_readonly("tile", &Finding::tile)
      .def_readonly("cycle", &Finding::cycle)
      .def_readonly("word_index", &Finding::word_index)
      .def_readonly("message", &Finding::message)
      .def("__repr__", [](const Finding& f) {
        return "<Finding " + std::string(finding_name(f.kind)) + " on tile " + std::to_string(f.tile) +
               " at cycle " + std::to_string(f.cycle) + ">";
      });
}

void bind_exchange_report(py::module_& m) {
  // Report holds the tuples beside the value, so they live as long as the Python object. A new
  // record list needs a slot in Report, a property here and a registered class for its elements.
  py::class_<Report>(m, "ExchangeReport",
                     "Everything the verifier found: the ``programs`` read, every ``sends`` and ``receives``, the "
                     "``roles`` they occupy, the ``matches``, the exchange's ``horizon`` and the ``findings`` "
                     "(tuples of records). ``clean`` is True when there are no findings; ``to_json()`` gives "
                     "the document of ``velquor verify --format json``.")
      .def_property_readonly("programs", cached(&Report::programs, &ExchangeReport::programs))
      .def_property_readonly("sends", cached(&Report::sends, &ExchangeReport::sends))
      .def_property_readonly("receives", cached(&Report::receives, &ExchangeReport::receives))
      .def_property_readonly("roles", cached(&Report::roles, &ExchangeReport::roles))
      .def_property_readonly("matches", cached(&Report::matches, &ExchangeReport::matches))
      .def_property_readonly("findings", cached(&Report::findings, &ExchangeReport::findings))
      .def_property_readonly("horizon", [](const Report& r) { return r.value.horizon; })
      .def_property_readonly("clean", [](const Report& r) { return r.value.clean(); })
      .def_property_readonly(
          "busiest_tile", [](const Report& r) { return busy_tile(busiest_tile(r.value)); },
          "The BusyTile of the roles found (their cycles summed per tile), as the timeline names it; None when "
          "there are no roles.")
      .def(
          "to_json",
          [](const Report& r) {
            // The interpreter lock is released while the document is written, so this scope must
            // not touch the tuple slots or another Python object. It is held again before the
            // string becomes a Python str.
            const py::gil_scoped_release unlocked;
            return write_report_json(r.value);
          },
          "The report as one JSON document, as ``velquor verify --format json`` prints it.")
      .def("__repr__", [](const Report& r) {
        return "<ExchangeReport: " + std::to_string(r.value.programs.size()) + " programs, " +
               std::to_string(r.value.sends.size()) + " sends, " + std::to_string(r.value.receives.size()) +
               " receives, horizon " + std::to_string(r.value.horizon) + ", " +
               std::to_string(r.value.findings.size()) + " findings>";
      });
}

}  // namespace

void bind_report(py::module_& module) {
  // Counts up from 0 and stops at the first kind whose name is "unknown", so the list follows the
  // library without a count kept here. With names for 0, 1 and 2, the call for 3 ends the loop and
  // three names are returned. This relies on kinds numbered without gaps: a gap would cut the list
  // short.
  module.def("_finding_names", [] {
    py::list names;
    for (int k = 0;; ++k) {
      const std::string_view name = finding_name(static_cast<FindingKind>(k));
      if (name == "unknown") return names;
      names.append(py::str(name.data(), name.size()));
    }
  });
  // The reports cast their records on access, so the record classes have to be registered by the
  // time a tuple is first read.
  bind_events(module);
  bind_exchange_report(module);
}

}  // namespace velquor::python
