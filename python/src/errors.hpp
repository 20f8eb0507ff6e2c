#pragma once

// Library errors as Python exceptions, and the library's enums as the
// `enum.Enum` classes of `velquor._enums`.

#include "pybind.hpp"

#include <velquor/encoding.hpp>
#include <velquor/explaining.hpp>

#include <expected>
#include <string_view>
#include <type_traits>
#include <utility>

namespace velquor::python {

/// Looks up the pure-Python classes the extension raises and returns; called
/// once when the module loads.
void init_python_classes();

/// The class `name` of `velquor._enums` or `velquor._errors`.
[[nodiscard]] py::handle python_class(std::string_view name);

/// `cls(int(value))` for the enum class `name`.
template <class Enum>
[[nodiscard]] py::object to_enum(std::string_view name, Enum value) {
  return python_class(name)(static_cast<int>(value));
}

/// The C++ value of a member of the enum class `name`; `TypeError` naming
/// the argument for anything else.
template <class Enum>
[[nodiscard]] Enum from_enum(std::string_view name, py::handle value, std::string_view argument) {
  if (!py::isinstance(value, python_class(name))) {
    throw py::type_error(std::string(argument) + ": expected velquor." + std::string(name) + ", got " +
                         std::string(py::repr(value)));
  }
  return static_cast<Enum>(value.attr("value").cast<int>());
}

/// A `velquor.ExchangeError` instance for `error`, with `detail` (a str or None).
[[nodiscard]] py::object make_exchange_error(const ExchangeError& error, py::object detail = py::none());

/// Raises `velquor.ExchangeError` for `error`.
[[noreturn]] void raise_error(const ExchangeError& error, py::object detail = py::none());

/// The value of `result`, or raises its error.
template <class T>
T unwrap(std::expected<T, ExchangeError> result) {
  if (!result) raise_error(result.error());
  return std::move(*result);
}

inline void unwrap(const std::expected<void, ExchangeError>& result) {
  if (!result) raise_error(result.error());
}

/// The words of the library's explanation of an error that carries no
/// payload (`ReceiverSet`, `HostPacket`), or None. `explain` returns the
/// optional fault; `argument` names the argument, empty for the default.
template <class Explain>
[[nodiscard]] py::object detail_of(const ExchangeError& error, Explain&& explain, std::string_view argument = {}) {
  if (error.kind() != ErrorKind::ReceiverSet && error.kind() != ErrorKind::HostPacket) return py::none();
  const auto fault = explain();
  if (!fault) return py::none();
  return py::str(argument.empty() ? describe(*fault) : describe(*fault, argument));
}

/// The value of `result`, or raises its error with the explanation's words
/// as its `detail`.
template <class T, class Explain>
T unwrap(std::expected<T, ExchangeError> result, Explain&& explain, std::string_view argument = {}) {
  if (!result) raise_error(result.error(), detail_of(result.error(), explain, argument));
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

}  // namespace velquor::python
