#pragma once

// pybind11, with the alias every binding source uses.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

namespace py = pybind11;
