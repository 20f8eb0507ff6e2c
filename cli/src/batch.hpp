#pragma once

// Batch mode: one JSON request per line in, one JSON response per line out,
// in order; blank lines are skipped but counted. A line that cannot be
// parsed, is not a known request or is rejected by the library is answered
// with an error object (a library error with its explanation under
// "detail"); the lines after it are still answered.

#include <velquor/planning.hpp>

#include <cstddef>
#include <istream>
#include <ostream>

namespace velquor::cli {

/// Longest request line read; a longer one is answered with an error.
inline constexpr std::size_t MAX_BATCH_LINE = std::size_t{16} << 20;
/// Deepest nesting of arrays and objects accepted in a request.
inline constexpr std::size_t MAX_BATCH_DEPTH = 16;

/// Answers every line of `in` on `out`, in order. With `jobs` above 1, lines
/// are read in blocks and each block is answered on `jobs` threads (the same
/// bytes out); with 1, each answer is written as soon as its line is read.
/// Returns the exit status: 0 when every line succeeded, else the largest
/// status of an error object (1 for a library error, 2 for a malformed or
/// invalid request).
int run_batch(std::istream& in, std::ostream& out, const Topology& topology, unsigned jobs = 1);

}  // namespace velquor::cli
