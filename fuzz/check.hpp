#pragma once

// Invariant checks shared by the fuzz targets: a violated invariant prints
// what failed and aborts, which libFuzzer records as a crash.

#include <velquor/encoding.hpp>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <sstream>
#include <string_view>

namespace velquor::fuzz {

/// True when VELQUOR_FUZZ_TRACE is set: the targets then print each decoded
/// operation to stderr, which shows what a corpus file or a crash input does.
inline bool tracing() {
  static const bool enabled = std::getenv("VELQUOR_FUZZ_TRACE") != nullptr;
  return enabled;
}

[[noreturn]] inline void fail(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: invariant violated: %s\n", file, line, what);
  std::abort();
}

[[noreturn]] inline void fail_with_error(const char* what, const ExchangeError& error, const char* file, int line) {
  std::ostringstream text;
  text << error;
  std::fprintf(stderr, "%s:%d: invariant violated: %s (error %s)\n", file, line, what, text.str().c_str());
  std::abort();
}

}  // namespace velquor::fuzz

#define FUZZ_TRACE(...)                  \
  do {                                   \
    if (::velquor::fuzz::tracing()) {    \
      std::fprintf(stderr, __VA_ARGS__); \
      std::fputc('\n', stderr);          \
    }                                    \
  } while (false)

#define FUZZ_CHECK(condition)                                                \
  do {                                                                       \
    if (!(condition)) ::velquor::fuzz::fail(#condition, __FILE__, __LINE__); \
  } while (false)

// `result` (a std::expected) failed; `condition` must hold of its error `e`.
#define FUZZ_CHECK_ERROR(result, condition)                                                \
  do {                                                                                     \
    const ::velquor::ExchangeError& e = (result).error();                                  \
    if (!(condition)) ::velquor::fuzz::fail_with_error(#condition, e, __FILE__, __LINE__); \
  } while (false)

// `result` must hold a value; otherwise its error is shown.
#define FUZZ_CHECK_OK(result)                                                                      \
  do {                                                                                             \
    if (!(result).has_value())                                                                     \
      ::velquor::fuzz::fail_with_error(#result " succeeds", (result).error(), __FILE__, __LINE__); \
  } while (false)
