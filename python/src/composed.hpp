#pragma once

// A composed exchange as Python holds it: the library's value, the
// description it was composed from (so that it verifies against it) and
// that description's busiest tile, and its records converted to Python
// once, on first access.

#include "pybind.hpp"

#include <velquor/composing.hpp>
#include <velquor/exchange.hpp>

#include <optional>
#include <span>
#include <vector>

namespace velquor::python {

struct Composed {
  ComposedExchange value;
  std::vector<Transfer> description;
  std::optional<BusyTile> busiest;
  py::object transfers;
  py::object programs;
};

/// Binds `TileProgram`, `ComposedPiece`, `ComposedTransfer` and `ComposedExchange`.
void bind_composed(py::module_& module);

/// A description read from Python, as the internal class `_Description`
/// holds it for the composer, the verifier and the writer.
struct Description {
  std::vector<Transfer> transfers;
};

/// The transfers of a `_Description`; they live as long as it does.
[[nodiscard]] const std::vector<Transfer>& transfers_of(py::handle description);

/// Raises `velquor.ComposeError` for a description the library refuses; a
/// refused receiver list gets the explanation's words as its cause's detail.
[[noreturn]] void raise_compose_error(const ComposeError& error, const Topology& topology,
                                      std::span<const Transfer> transfers);

/// A `velquor.BusyTile`, or None.
[[nodiscard]] py::object busy_tile(const std::optional<BusyTile>& busiest);

/// The programs of a `programs` argument of the verifier: a ComposedExchange
/// or a sequence of TileProgram.
[[nodiscard]] std::vector<TileProgram> tile_programs(py::handle programs);

}  // namespace velquor::python
