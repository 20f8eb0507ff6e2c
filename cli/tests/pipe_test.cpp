// Standard output's pipe is widened for large documents, never narrowed,
// and nothing but a pipe is touched.

#include "pipe.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>

namespace {

using velquor::cli::WIDE_PIPE;
using velquor::cli::widen_pipe;

// Checks widen_pipe by reading a pipe's capacity back from the kernel after each call. Pipe owns
// both descriptors and closes them, so it cannot be copied.
struct Pipe {
  std::array<int, 2> ends{-1, -1};
  Pipe() { EXPECT_EQ(::pipe(ends.data()), 0); }
  ~Pipe() {
    for (const int end : ends) ::close(end);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  [[nodiscard]] int size() const { return ::fcntl(ends[1], F_GETPIPE_SZ); }
};

TEST(Pipe, WidenedToTheDefaultLimit) {
  const Pipe fresh;
  ASSERT_LT(fresh.size(), WIDE_PIPE);
  widen_pipe(fresh.ends[1]);
  EXPECT_EQ(fresh.size(), WIDE_PIPE);
  widen_pipe(fresh.ends[1]);
  EXPECT_EQ(fresh.size(), WIDE_PIPE);
}

TEST(Pipe, AWiderPipeIsNeverNarrowed) {
  const Pipe wider;
  widen_pipe(wider.ends[1]);
  // A quarter of the present capacity is asked for, and the request must have no effect.
  widen_pipe(wider.ends[1], WIDE_PIPE / 4);
  EXPECT_EQ(wider.size(), WIDE_PIPE);
}

TEST(Pipe, OtherFilesAreLeftAlone) {
  const int null = ::open("/dev/null", O_WRONLY);
  ASSERT_GE(null, 0);
  widen_pipe(null);
  // The size query fails because /dev/null is not a pipe.
  EXPECT_LT(::fcntl(null, F_GETPIPE_SZ), 0);
  ::close(null);
  // An invalid descriptor only has to be tolerated.
  widen_pipe(-1);
}

}  // namespace
