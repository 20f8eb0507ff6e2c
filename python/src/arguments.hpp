#pragma once

// Arguments from Python. Parameters that the library reads as fixed-width
// integers or as word sequences are taken as Python objects and narrowed in
// the binding, so that a value that does not fit raises `OverflowError`
// naming the argument instead of wrapping or failing overload resolution.

#include "pybind.hpp"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

namespace velquor::python {

/// An argument that must be a Python int (or have `__index__`; floats are
/// refused), not yet checked or narrowed.
struct Int {
  py::object value;
};

/// Any Python sequence of ints (an `array('I')` is read in one copy), not yet
/// read.
struct Ints {
  py::object value;
};

/// The name of an argument, or of one item of a sequence argument, for errors.
struct ArgName {
  std::string_view name;
  std::optional<std::size_t> index;
};

/// Raises `OverflowError`: `name = value does not fit unsigned N bits (0 to max)`.
[[noreturn]] void raise_overflow(py::handle value, ArgName name, unsigned bits, unsigned long long max);

/// Raises `TypeError`: `name: expected an int, got str`.
[[noreturn]] void raise_not_int(py::handle value, ArgName name);

/// The Python int behind `value` (via `__index__`); raises `TypeError` naming
/// the argument for anything else, floats included.
[[nodiscard]] py::object as_int(py::handle value, ArgName name);

/// `value` as T, or `OverflowError` naming the argument when it does not fit.
/// `value` must be a Python int.
template <std::unsigned_integral T>
[[nodiscard]] T narrow_int(py::handle value, ArgName name) {
  int overflow = 0;
  const long long wide = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
  if (wide == -1 && PyErr_Occurred() != nullptr) throw py::error_already_set();
  constexpr auto max = std::numeric_limits<T>::max();
  if (overflow != 0 || wide < 0 || static_cast<unsigned long long>(wide) > max) {
    raise_overflow(value, name, std::numeric_limits<T>::digits, max);
  }
  return static_cast<T>(wide);
}

/// Any Python object narrowed to T (type and overflow errors name it).
template <std::unsigned_integral T>
[[nodiscard]] T narrow(py::handle value, ArgName name) {
  return narrow_int<T>(as_int(value, name), name);
}

/// An `Int` argument narrowed to T.
template <std::unsigned_integral T>
[[nodiscard]] T narrow(const Int& value, std::string_view name) {
  return narrow<T>(value.value, ArgName{name, std::nullopt});
}

/// The items of a sequence, each narrowed to T.
template <std::unsigned_integral T>
[[nodiscard]] std::vector<T> narrow_all(py::handle sequence, std::string_view name) {
  if (PyUnicode_Check(sequence.ptr()) || PyBytes_Check(sequence.ptr()) || !PySequence_Check(sequence.ptr())) {
    throw py::type_error(std::string(name) + ": expected a sequence of ints, got " +
                         std::string(py::str(py::type::handle_of(sequence).attr("__name__"))));
  }
  const py::sequence items = py::reinterpret_borrow<py::sequence>(sequence);
  std::vector<T> values;
  values.reserve(items.size());
  std::size_t index = 0;
  for (const py::handle item : items) values.push_back(narrow<T>(item, {name, index++}));
  return values;
}

}  // namespace velquor::python

namespace pybind11::detail {

template <>
struct type_caster<velquor::python::Int> {
  PYBIND11_TYPE_CASTER(velquor::python::Int, const_name("int"));
  bool load(handle source, bool /*convert*/);
  static handle cast(const velquor::python::Int& value, return_value_policy, handle) {
    return value.value.inc_ref();
  }
};

template <>
struct type_caster<velquor::python::Ints> {
  PYBIND11_TYPE_CASTER(velquor::python::Ints, const_name("Sequence[int]"));
  bool load(handle source, bool /*convert*/);
  static handle cast(const velquor::python::Ints& value, return_value_policy, handle) {
    return value.value.inc_ref();
  }
};

}  // namespace pybind11::detail
