// Marks the timed loops for callgrind: under valgrind, the counts are zeroed
// when a loop starts and dumped when it ends, one profile part per run of a
// benchmark. Outside valgrind the markers do nothing.

#include "support.hpp"

#if __has_include(<valgrind/callgrind.h>)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#include <valgrind/callgrind.h>

void velquor::bench::start_counting_instructions() noexcept { CALLGRIND_ZERO_STATS; }
void velquor::bench::stop_counting_instructions() noexcept { CALLGRIND_DUMP_STATS; }
#pragma GCC diagnostic pop
#else
void velquor::bench::start_counting_instructions() noexcept {}
void velquor::bench::stop_counting_instructions() noexcept {}
#endif
