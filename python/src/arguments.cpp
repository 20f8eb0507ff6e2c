/*
 * Takes integer arguments from Python as plain objects and reports the bad ones by name. The
 * casters accept any object and keep a reference to it; checking waits until the binding narrows
 * the value, which goes through as_int and ends in one of the raise functions if the value is
 * unfit.
 */
#include "arguments.hpp"

#include <string>

namespace velquor::python {
namespace {

// Index 2 of receivers gives "receivers[2]"; without an index the name stands alone.
std::string describe(ArgName name) {
  std::string text(name.name);
  if (name.index) text += "[" + std::to_string(*name.index) + "]";
  return text;
}

}  // namespace

void raise_overflow(py::handle value, ArgName name, unsigned bits, unsigned long long max) {
  const std::string text = describe(name) + " = " + std::string(py::repr(value)) + " does not fit unsigned " +
                           std::to_string(bits) + " bits (0 to " + std::to_string(max) + ")";
  PyErr_SetString(PyExc_OverflowError, text.c_str());
  throw py::error_already_set();
}

void raise_not_int(py::handle value, ArgName name) {
  throw py::type_error(describe(name) + ": expected an int, got " +
                       std::string(py::str(py::type::handle_of(value).attr("__name__"))));
}

py::object as_int(py::handle value, ArgName name) {
  if (PyLong_Check(value.ptr())) return py::reinterpret_borrow<py::object>(value);
  // Floats are tested separately because a float subclass may define __index__ and would otherwise
  // pass.
  if (PyFloat_Check(value.ptr()) || PyIndex_Check(value.ptr()) == 0) raise_not_int(value, name);
  PyObject* index = PyNumber_Index(value.ptr());
  // __index__ can run Python code; an exception it raises is passed on unchanged.
  if (index == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(index);
}

}  // namespace velquor::python

namespace pybind11::detail {

bool type_caster<velquor::python::Int>::load(handle source, bool /*convert*/) {
  // Anything is taken: `narrow` raises the TypeError or OverflowError that
  // names the argument.
  if (!source) return false;
  value.value = reinterpret_borrow<object>(source);
  return true;
}

bool type_caster<velquor::python::Ints>::load(handle source, bool /*convert*/) {
  if (!source) return false;
  value.value = reinterpret_borrow<object>(source);
  return true;
}

}  // namespace pybind11::detail
