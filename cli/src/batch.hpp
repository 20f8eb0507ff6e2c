#pragma once

// Batch mode: one JSON request per line in, one JSON response per line out,
// in order; blank lines are skipped but counted. A line that cannot be
// parsed, is not a known request or is rejected by the library is answered
// with an error object (a library error with its explanation under
// "detail"); the lines after it are still answered.
//
// Besides the plan commands of the request table, `compose` and `verify`
// carry their documents inline: {"command": "compose", "description":
// {"transfers": [...]}, "effort": N, "jobs": N} is answered with the composed
// document, and {"command": "verify", "programs": [...] or "rows": [...],
// "expect": {"transfers": [...]}} with the report, findings or not.
// Compose requests of one canonical description and effort are composed
// once and answered from that document; with a cache (cache.hpp), from its
// entries too.

#include <velquor/planning.hpp>

#include <cstddef>
#include <istream>
#include <ostream>

namespace velquor::cli {

/// Longest request line read; a longer one is answered with an error.
inline constexpr std::size_t MAX_BATCH_LINE = std::size_t{16} << 20;
/// Deepest nesting of arrays and objects accepted in a request.
inline constexpr std::size_t MAX_BATCH_DEPTH = 16;
/// Threads of a `compose` request without "jobs": one, so that `--jobs`
/// alone sets how many threads the batch runs.
inline constexpr unsigned BATCH_COMPOSE_JOBS = 1;
/// Most threads a `compose` request may ask for (0: the hardware's).
inline constexpr unsigned MAX_BATCH_COMPOSE_JOBS = 1024;
/// Bytes of composed documents (with their keys) a batch keeps for the
/// requests that repeat one; past it the oldest are composed again.
inline constexpr std::size_t BATCH_COMPOSITIONS_KEPT = std::size_t{256} << 20;

class ComposeCache;

/// Answers every line of `in` on `out`, in order. With `jobs` above 1, lines
/// are read in blocks and each block is answered on `jobs` threads (the same
/// bytes out); with 1, each line is answered as it is read. Answers are
/// written a megabyte at a time and always before reading on would wait.
/// Compose requests are answered through `cache` when it is given.
/// Returns the exit status: 0 when every line was answered (a `verify`
/// report with findings included), else the largest status of an error
/// object (1 for a library error or a refused description, 2 for a malformed
/// or invalid request or a document that cannot be read).
int run_batch(std::istream& in, std::ostream& out, const Topology& topology, unsigned jobs = 1,
              const ComposeCache* cache = nullptr);

}  // namespace velquor::cli
