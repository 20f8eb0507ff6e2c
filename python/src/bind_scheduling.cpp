// The event horizon and the program builder.

#include "arguments.hpp"
#include "bindings.hpp"
#include "errors.hpp"
#include "words.hpp"

#include <velquor/scheduling.hpp>

#include <utility>

namespace velquor::python {
namespace {

using namespace py::literals;

// The builder of one tile's program; `finish` hands its words over, after
// which the builder refuses every call.
struct Builder {
  // Reached through open() alone, so that no bound method touches it after its program has been
  // handed over.
  PlanProgramBuilder builder;
  // Turns true once, after a successful finish, and is never reset.
  bool finished = false;

  // Every property and method bound below goes through here, including the read-only ones, since
  // the inner builder has been moved from once finish succeeds. Python sees the exception as a
  // ValueError.
  PlanProgramBuilder& open() {
    if (finished) throw py::value_error("PlanProgramBuilder: finish() has already handed over this program");
    return builder;
  }
};

// Python sees the wrapper under the library's class name, so the guard in open() does not show in
// the interface.
void bind_builder(py::module_& m) {
  py::class_<Builder>(m, "PlanProgramBuilder",
                      "Lays executable rows of one tile onto one event timeline, each event on the cycle its plan "
                      "gave it, then closes the program at a common horizon. Append rows in the order of the "
                      "tile's roles, earliest first, then call ``finish(horizon)`` once. A failed call leaves the "
                      "builder as it was.")
      .def(py::init<>())
      .def_property_readonly(
          "words", [](Builder& b) { return words_to_array(b.open().words); },
          "The program laid so far, as a new ``array('I')``; a new builder holds only the entry word.")
      .def_property_readonly(
          "event_cycles", [](Builder& b) { return b.open().event_cycles; }, "The event horizon of ``words``.")
      .def(
          "append_scheduled_row",
          [](Builder& b, const Ints& row) { unwrap(b.open().append_scheduled_row(row_from(row.value, "row"))); },
          "row"_a,
          "Appends the body of an executable row (the words between its entry word and its first return word). "
          "Once the timeline holds events, the row's first timed word is shortened by the cycles already "
          "laid.\n\nRaises ExchangeError Schedule: \"exchange row entry\", \"exchange row return\", \"exchange "
          "row has no timed event\", \"overlapping tile exchange roles\", \"first scheduled event is not a "
          "delay\", \"plan event horizon overflow\".")
      .def(
          "finish",
          [](Builder& b, const Int& horizon) {
            // Narrowed before the builder is opened, so a horizon that does not fit 32 bits cannot
            // cost the caller the program.
            const auto cycles = narrow<std::uint32_t>(horizon, "horizon");
            // A failed finish leaves the builder as it was, so it stays usable.
            auto program = unwrap(std::move(b.open()).finish(cycles));
            // Runs only when unwrap has not thrown. Set any earlier, it would lock the builder
            // after a refused horizon, and the caller could not retry with a larger one.
            b.finished = true;
            return words_to_array(program);
          },
          "horizon"_a,
          "Pads the program with delays to span exactly ``horizon`` cycles, closes it with the return word and "
          "returns it as an ``array('I')``. The builder is used up.\n\nRaises ExchangeError Schedule(\"plan "
          "horizon precedes tile events\") when ``horizon`` is below ``event_cycles``.");
}

}  // namespace

void bind_scheduling(py::module_& module) {
  // Reads its argument with words_from and not row_from, which is what lets it take a whole
  // program as well as a nine-word row.
  module.def(
      "plan_event_cycles",
      [](const Ints& words) { return unwrap(plan_event_cycles(words_from(words.value, "words"))); }, "words"_a,
      "The event horizon of a word sequence (a row or a program): the sum of the words' advances, in "
      "cycles.\n\nRaises ExchangeError Schedule(\"plan event horizon overflow\") past 32 bits.");
  bind_builder(module);
}

}  // namespace velquor::python
