#pragma once

// A verifier's report as Python holds it: the library's value, with its
// records converted to Python once, on first access.

#include "pybind.hpp"

#include <velquor/verifying.hpp>

namespace velquor::python {

struct Report {
  ExchangeReport value;
  py::object programs, sends, receives, roles, matches, findings;
};

/// Binds the report's records and `ExchangeReport`.
void bind_report(py::module_& module);

}  // namespace velquor::python
