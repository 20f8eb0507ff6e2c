#pragma once

// Words across the boundary in bulk: rows out as lists of nine ints, programs
// out as one `array('I')`, and word sequences in from any sequence of ints
// (an `array('I')` or other 32-bit unsigned buffer in one copy).

#include "arguments.hpp"
#include "pybind.hpp"

#include <velquor/encoding.hpp>

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace velquor::python {

/// A row as a list of nine ints.
[[nodiscard]] py::list row_to_list(const ExchangeRow& row);

/// Rows as a list of lists.
[[nodiscard]] py::list rows_to_list(std::span<const ExchangeRow> rows);

/// Words as one `array('I')`, built in one copy.
[[nodiscard]] py::object words_to_array(std::span<const std::uint32_t> words);

/// The words of a sequence argument; each must fit 32 bits.
[[nodiscard]] std::vector<std::uint32_t> words_from(py::handle sequence, std::string_view name);

/// A row argument: exactly nine words, else `ValueError` naming the argument.
[[nodiscard]] ExchangeRow row_from(py::handle sequence, std::string_view name);

}  // namespace velquor::python
