// The verifier and the timeline writers. Both run without the GIL once
// their inputs are read.

#include "bindings.hpp"
#include "composed.hpp"
#include "errors.hpp"
#include "report.hpp"

#include <velquor/timeline.hpp>
#include <velquor/verifying.hpp>

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace velquor::python {
namespace {

using namespace py::literals;

// The inputs of a verification: the programs, and the description they are
// checked against when there is one. A composed exchange lends its own.
struct Inputs {
  // Borrowed from the Python object passed as programs, which the caller keeps alive for the whole
  // call. Null when plain programs were given.
  const Composed* composed = nullptr;
  // Owned here, and filled only when the programs did not come from a composed exchange.
  std::vector<TileProgram> programs;
  // Borrowed from the description argument; null when that was None.
  const std::vector<Transfer>* description = nullptr;

  // The span may point into this object, so Inputs has to outlive every view taken from it.
  std::span<const TileProgram> program_view() const {
    return composed != nullptr ? std::span<const TileProgram>(composed->value.programs) : programs;
  }
  // A description passed explicitly wins over the one a composed exchange brings. An empty span
  // can mean no description or one without transfers; has_description tells them apart.
  std::span<const Transfer> description_view() const {
    if (description != nullptr) return *description;
    return composed != nullptr ? std::span<const Transfer>(composed->description) : std::span<const Transfer>();
  }
  bool has_description() const { return description != nullptr || composed != nullptr; }
};

// Reads Python objects, so it must run while the GIL is held.
Inputs inputs_from(py::handle programs, const py::object& description) {
  Inputs inputs;
  if (py::isinstance<Composed>(programs)) {
    inputs.composed = &programs.cast<const Composed&>();
  } else {
    inputs.programs = tile_programs(programs);
  }
  if (!description.is_none()) inputs.description = &transfers_of(description);
  return inputs;
}

// The report, or the description's fault when the library refuses it.
std::expected<ExchangeReport, ComposeError> run_verifier(const Topology& topology, const Inputs& inputs,
                                                         ProgramForm form) {
  // An empty description still takes this path and is checked as one that lists no transfers,
  // which differs from having none at all.
  if (inputs.has_description()) return verify_exchange(topology, inputs.program_view(), form, inputs.description_view());
  return verify_exchange(topology, inputs.program_view(), form);
}

// Converts its inputs under the GIL, verifies without it, and holds it again to raise or to build
// the Report.
Report verify(py::handle programs, const py::object& description, const py::object& form,
              const Topology& topology) {
  const Inputs inputs = inputs_from(programs, description);
  const auto program_form = from_enum<ProgramForm>("ProgramForm", form, "form");
  std::expected<ExchangeReport, ComposeError> checked;
  {
    // The inner block ends the release before any Python exception is raised.
    const py::gil_scoped_release unlocked;
    checked = run_verifier(topology, inputs, program_form);
  }
  // raise_compose_error has to throw, because the move below needs a report to be present.
  if (!checked) raise_compose_error(checked.error(), topology, inputs.description_view());
  Report report;
  report.value = std::move(*checked);
  return report;
}

py::str timeline(py::handle source, const py::object& description, const py::object& form, const Topology& topology,
                 const std::string& format, const std::string& title, bool all_tiles) {
  const Inputs inputs = inputs_from(source, description);
  const auto program_form = from_enum<ProgramForm>("ProgramForm", form, "form");
  TimelineFormat kind{};
  // The format is settled before the verifier runs, so a name such as "png" fails at once.
  if (format == "html") {
    kind = TimelineFormat::Html;
  } else if (format == "svg") {
    kind = TimelineFormat::Svg;
  } else if (format == "trace") {
    kind = TimelineFormat::Trace;
  } else {
    throw py::value_error("format: expected \"html\", \"svg\" or \"trace\", got \"" + format + "\"");
  }
  std::expected<std::string, TimelineError> text;
  // Carries the error out of the unlocked block, where nothing may be raised into Python.
  std::optional<ComposeError> refused;
  {
    const py::gil_scoped_release unlocked;
    const auto report = run_verifier(topology, inputs, program_form);
    if (report) {
      TimelineContext context{.title = title, .all_tiles = all_tiles};
      // Left unset without a description, so the context does not claim an empty one.
      if (inputs.has_description()) context.transfers = inputs.description_view();
      if (inputs.composed != nullptr) context.composed = &inputs.composed->value;
      text = write_timeline(layout_timeline(topology, *report, context), kind);
    } else {
      refused = report.error();
    }
  }
  // Must come before the check of text, which after a refusal still holds its default empty string
  // and would pass as a result.
  if (refused) raise_compose_error(*refused, topology, inputs.description_view());
  if (!text) throw py::value_error(text.error().message);
  return py::str(*text);
}

}  // namespace

void bind_verifying(py::module_& module) {
  bind_report(module);
  // Neither function has defaults: the caller passes every argument, with None for an absent
  // description.
  module.def("_verify", &verify, "programs"_a, "description"_a, "form"_a, "topology"_a, "Verifies the programs.");
  module.def("_timeline", &timeline, "source"_a, "description"_a, "form"_a, "topology"_a, "format"_a, "title"_a,
             "all_tiles"_a, "The timeline of the programs in `format`.");
}

}  // namespace velquor::python
