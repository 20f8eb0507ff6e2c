#pragma once

// A composed exchange as Python holds it: the library's value, the
// description it was composed from (so that it verifies against it), and
// its records converted to Python once, on first access.

#include "pybind.hpp"

#include <velquor/composing.hpp>
#include <velquor/exchange.hpp>

#include <vector>

namespace velquor::python {

struct Composed {
  ComposedExchange value;
  std::vector<Transfer> description;
  py::object transfers;
  py::object programs;
};

/// Binds `TileProgram`, `ComposedPiece`, `ComposedTransfer` and `ComposedExchange`.
void bind_composed(py::module_& module);

/// The library's transfers of the records that the package's Python layer
/// builds: (name, sender, receivers, words, source, destination, after indices).
[[nodiscard]] std::vector<Transfer> transfers_from(const py::sequence& records);

/// The programs of a `programs` argument of the verifier: a ComposedExchange
/// or a sequence of TileProgram.
[[nodiscard]] std::vector<TileProgram> tile_programs(py::handle programs);

}  // namespace velquor::python
