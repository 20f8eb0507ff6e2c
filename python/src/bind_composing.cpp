// The exchange description's records and the composer. Descriptions cross
// as tuples built by the package's pure-Python layer (names resolved there);
// the composer runs without the GIL.

#include "arguments.hpp"
#include "bindings.hpp"
#include "composed.hpp"
#include "errors.hpp"
#include "words.hpp"

#include <velquor/composing.hpp>
#include <velquor/exchange.hpp>

#include <string>
#include <vector>

namespace velquor::python {
namespace {

using namespace py::literals;

// (name, sender, receivers, words, source, destination, after indices)
Transfer transfer_from(py::handle record, std::size_t index) {
  const auto item = py::reinterpret_borrow<py::tuple>(record);
  if (item.size() != 7) throw py::value_error("transfers: a record has 7 fields");
  const std::string at = "transfers[" + std::to_string(index) + "].";
  Transfer t;
  t.name = item[0].cast<std::string>();
  t.sender = narrow<std::uint16_t>(item[1], {at + "sender", std::nullopt});
  t.receivers = narrow_all<std::uint16_t>(item[2], at + "receivers");
  t.words = narrow<std::uint32_t>(item[3], {at + "words", std::nullopt});
  t.source = narrow<std::uint32_t>(item[4], {at + "source", std::nullopt});
  t.destination = narrow<std::uint32_t>(item[5], {at + "destination", std::nullopt});
  for (const py::handle after : item[6]) t.after.push_back(after.cast<std::size_t>());
  return t;
}

}  // namespace

std::vector<Transfer> transfers_from(const py::sequence& records) {
  std::vector<Transfer> transfers;
  transfers.reserve(records.size());
  for (const py::handle record : records) transfers.push_back(transfer_from(record, transfers.size()));
  return transfers;
}

namespace {

py::tuple record_of(const Transfer& t) {
  return py::make_tuple(t.name, t.sender, py::cast(t.receivers), t.words, t.source, t.destination, py::cast(t.after));
}

// The composer's error; a refused receiver list gets the explanation's words
// as its cause's detail.
[[noreturn]] void raise_compose_error(const ComposeError& error, const Topology& topology,
                                      const std::vector<Transfer>& transfers) {
  py::object cause = py::none();
  if (error.cause) {
    const auto explain = [&]() -> std::optional<ReceiverSetFault> {
      if (error.transfer >= transfers.size()) return std::nullopt;
      const Transfer& t = transfers[error.transfer];
      return explain_receiver_set(topology, t.sender, t.receivers);
    };
    cause = make_exchange_error(*error.cause, error.cause->kind() == ErrorKind::ReceiverSet
                                                  ? detail_of(*error.cause, explain, "receivers")
                                                  : py::none());
  }
  const py::object exception = python_class("ComposeError")(
      error.message, "transfer"_a = error.transfer, "name"_a = error.name, "field"_a = error.field,
      "other"_a = error.other ? py::cast(*error.other) : py::none(), "cause"_a = cause);
  PyErr_SetObject(python_class("ComposeError").ptr(), exception.ptr());
  throw py::error_already_set();
}

[[noreturn]] void raise_description_error(const DescriptionError& error) {
  const py::object transfer = error.transfer ? py::cast(*error.transfer) : py::none();
  const py::object exception =
      python_class("ComposeError")(error.message, "transfer"_a = transfer, "name"_a = py::none(), "field"_a = error.key);
  PyErr_SetObject(python_class("ComposeError").ptr(), exception.ptr());
  throw py::error_already_set();
}

Composed compose(const py::sequence& records, const Topology& topology, std::uint64_t effort) {
  Composed composed;
  composed.description = transfers_from(records);
  std::expected<ComposedExchange, ComposeError> result;
  {
    const py::gil_scoped_release unlocked;
    result = compose_exchange(topology, composed.description, ComposeOptions{.effort = effort});
  }
  if (!result) raise_compose_error(result.error(), topology, composed.description);
  composed.value = std::move(*result);
  return composed;
}

void bind_description(py::module_& m) {
  m.def(
      "_read_records",
      [](const std::string& text) {
        std::expected<std::vector<Transfer>, DescriptionError> transfers;
        {
          const py::gil_scoped_release unlocked;
          transfers = read_exchange(text);
        }
        if (!transfers) raise_description_error(transfers.error());
        py::list records;
        for (const Transfer& t : *transfers) records.append(record_of(t));
        return records;
      },
      "text"_a, "The records of a description's JSON form; raises ComposeError.");
  m.def(
      "_write_records", [](const py::sequence& records) { return write_exchange(transfers_from(records)); },
      "records"_a, "The JSON form of the records.");
  m.attr("DEFAULT_EFFORT") = ComposeOptions::DEFAULT_EFFORT;
  m.def("_compose", &compose, "records"_a, "topology"_a, "effort"_a,
        "Composes the records on the topology within the effort.");
}

}  // namespace

void bind_composing(py::module_& module) {
  bind_composed(module);
  bind_description(module);
}

}  // namespace velquor::python
