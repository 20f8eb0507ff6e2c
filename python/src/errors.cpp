/*
 * Keeps the Python classes the extension needs and turns library errors into raised Python
 * exceptions. init_python_classes must run before python_class is used, because it fills the slots
 * that python_class searches. raise_error builds the exception through make_exchange_error, then
 * hands it to Python.
 */
#include "errors.hpp"

#include <array>
#include <sstream>
#include <string>

namespace velquor::python {
namespace {

struct ClassSlot {
  std::string_view module;
  std::string_view name;
  py::object* value;
};

// Leaked on purpose, like every interpreter object kept past the module's
// initialisation: releasing them after the interpreter has gone would crash.
std::array<ClassSlot, 8>& class_slots() {
  static std::array<ClassSlot, 8> slots{{
      {"velquor._enums", "ErrorKind", nullptr},
      {"velquor._enums", "HostPacketSize", nullptr},
      {"velquor._enums", "InstructionKind", nullptr},
      {"velquor._enums", "ProgramForm", nullptr},
      {"velquor._enums", "RoleKind", nullptr},
      {"velquor._enums", "FindingKind", nullptr},
      {"velquor._errors", "ExchangeError", nullptr},
      {"velquor._errors", "ComposeError", nullptr},
  }};
  return slots;
}

}  // namespace

void init_python_classes() {
  for (ClassSlot& slot : class_slots()) {
    // A string_view need not end in a null character, so each name is copied into a string that
    // does; the temporaries last until the lookup is done.
    slot.value = new py::object(py::module_::import(std::string(slot.module).c_str()).attr(std::string(slot.name).c_str()));
  }
}

py::handle python_class(std::string_view name) {
  for (const ClassSlot& slot : class_slots()) {
    // A known name whose slot is still null is treated like an unknown one, so a lookup before
    // initialisation ends in the logic_error below.
    if (slot.name == name && slot.value != nullptr) return *slot.value;
  }
  throw std::logic_error("velquor: no Python class " + std::string(name));
}

py::object make_exchange_error(const ExchangeError& error, py::object detail) {
  std::ostringstream text;
  text << error;
  py::object value = py::none();
  py::object message = py::none();
  // Fields that do not belong to the kind stay None, so a value of 0 remains distinguishable from
  // no value.
  switch (error.kind()) {
    case ErrorKind::Tile:
    case ErrorKind::Count:
    case ErrorKind::Address: value = py::int_(error.value()); break;
    case ErrorKind::Schedule: message = py::str(error.message().data(), error.message().size()); break;
    case ErrorKind::DuplicateTile:
    case ErrorKind::ReceiverSet:
    case ErrorKind::HostPacket: break;
  }
  using namespace py::literals;
  return python_class("ExchangeError")(to_enum("ErrorKind", error.kind()), value, message, std::move(detail),
                                       "text"_a = text.str());
}

void raise_error(const ExchangeError& error, py::object detail) {
  const py::object exception = make_exchange_error(error, std::move(detail));
  // The error must be set first: error_already_set picks up the pending Python error when it is
  // constructed.
  PyErr_SetObject(python_class("ExchangeError").ptr(), exception.ptr());
  throw py::error_already_set();
}

}  // namespace velquor::python
