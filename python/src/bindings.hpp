#pragma once

// One function per library unit adds that unit's bindings to the module.

#include "pybind.hpp"

namespace velquor::python {

void bind_encoding(py::module_& module);
void bind_decoding(py::module_& module);
void bind_planning(py::module_& module);
void bind_scheduling(py::module_& module);
void bind_host_packets(py::module_& module);
void bind_host_programs(py::module_& module);
void bind_composing(py::module_& module);
void bind_verifying(py::module_& module);

}  // namespace velquor::python
