/*
 * Moves 32-bit words between Python and C++, in bulk where the memory layout permits. Incoming
 * words are first tried as a buffer and copied whole; anything else is converted by narrow_all.
 * row_from builds on the same path and adds a length check.
 */
#include "words.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

namespace velquor::python {
namespace {

// Assumed by `array('I')` in both directions; checked when the module loads.
static_assert(sizeof(unsigned int) == sizeof(std::uint32_t));

bool native_u32_format(const char* format) {
  // The buffer protocol defines a missing format as unsigned bytes, so such a buffer is turned
  // down below.
  const std::string_view text = format == nullptr ? "B" : format;
  if (text == "I" || text == "@I" || text == "=I") return true;
  constexpr bool little = std::endian::native == std::endian::little;
  // An explicit byte order is accepted only when it is the machine's own, since the words are
  // copied without swapping.
  return (text == "<I" && little) || ((text == ">I" || text == "!I") && !little);
}

// Reads a one-dimensional buffer of native 32-bit unsigned items in one copy;
// false when `source` is no such buffer.
bool read_u32_buffer(py::handle source, std::vector<std::uint32_t>& words) {
  if (PyObject_CheckBuffer(source.ptr()) == 0) return false;
  Py_buffer view{};
  // A buffer with gaps, such as a memoryview slice with step 2, fails this request. The Python
  // error is cleared so that the caller can fall back to reading item by item.
  if (PyObject_GetBuffer(source.ptr(), &view, PyBUF_FORMAT | PyBUF_C_CONTIGUOUS) != 0) {
    PyErr_Clear();
    return false;
  }
  const bool fits = view.ndim == 1 && view.itemsize == 4 && native_u32_format(view.format);
  if (fits) {
    // view.len counts bytes: 12 bytes make 3 words.
    words.resize(static_cast<std::size_t>(view.len) / 4);
    std::memcpy(words.data(), view.buf, words.size() * 4);
  }
  // The memory belongs to the exporter until here, so the copy has to come first; a refused layout
  // is released too.
  PyBuffer_Release(&view);
  return fits;
}

}  // namespace

py::list row_to_list(const ExchangeRow& row) {
  py::list list(row.size());
  for (std::size_t i = 0; i < row.size(); ++i) list[i] = py::int_(row[i]);
  return list;
}

py::list rows_to_list(std::span<const ExchangeRow> rows) {
  py::list list(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    list[i] = row_to_list(rows[i]);
  }
  return list;
}

py::object words_to_array(std::span<const std::uint32_t> words) {
  // Leaked on purpose: a static py::object would be released after the
  // interpreter has gone.
  static auto* const array_type = new py::object(py::module_::import("array").attr("array"));
  const py::bytes bytes(reinterpret_cast<const char*>(words.data()), words.size() * sizeof(std::uint32_t));
  return (*array_type)("I", bytes);
}

std::vector<std::uint32_t> words_from(py::handle sequence, std::string_view name) {
  std::vector<std::uint32_t> words;
  if (read_u32_buffer(sequence, words)) return words;
  return narrow_all<std::uint32_t>(sequence, name);
}

ExchangeRow row_from(py::handle sequence, std::string_view name) {
  const std::vector<std::uint32_t> words = words_from(sequence, name);
  ExchangeRow row{};
  // The length is checked before the copy, which would otherwise write past the end of the
  // fixed-size row.
  if (words.size() != row.size()) {
    throw py::value_error(std::string(name) + ": a row has " + std::to_string(row.size()) + " words, got " +
                          std::to_string(words.size()));
  }
  std::copy(words.begin(), words.end(), row.begin());
  return row;
}

}  // namespace velquor::python
