// The composer on several threads writes the same document, byte for byte,
// as on one: the greedy strategies, the local search's steps and the exact
// search's neighbourhoods each run ahead on the crew, and what comes out
// must not depend on which thread finished first. CI runs this binary under
// the thread sanitizer.

#include "patterns/patterns.hpp"

#include <velquor/composing.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace velquor {
namespace {

struct JobsCase {
  const char* name;
  std::function<std::vector<Transfer>()> make;
  std::uint64_t effort;
};

TEST(ComposerJobs, EveryJobCountWritesTheSameDocument) {
  const Topology topology = Topology::quarn();
  const std::vector<JobsCase> cases = {
      // No strategy meets the bound: all of them run on the crew, and their
      // horizons differ.
      {"strategies", [] { return patterns::small_random(3, 40, 12); }, 0},
      // The local search and the repair after the strategies.
      {"searches", [] { return patterns::halo(10, 20); }, 3'000},
      // 20 pieces that the exact search cannot settle.
      {"exact search", [] { return patterns::small_random(5, 20, 12); }, 2'000},
  };
  for (const JobsCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Transfer> transfers = c.make();
    // The strategies alone leave a gap to the bound: all of them run, and
    // so does the search that the effort pays for.
    const auto greedy = compose_exchange(topology, transfers, ComposeOptions{.effort = 0, .jobs = 1});
    ASSERT_TRUE(greedy.has_value()) << greedy.error().message;
    EXPECT_GT(greedy->horizon, greedy->lower_bound);
    const auto one = compose_exchange(topology, transfers, ComposeOptions{.effort = c.effort, .jobs = 1});
    ASSERT_TRUE(one.has_value());
    const std::string expected = write_composed_json(*one);
    for (const unsigned jobs : {2u, 3u}) {
      const auto many = compose_exchange(topology, transfers, ComposeOptions{.effort = c.effort, .jobs = jobs});
      ASSERT_TRUE(many.has_value());
      // Compared whole, reported short: the documents run to megabytes.
      EXPECT_TRUE(write_composed_json(*many) == expected)
          << jobs << " jobs: horizon " << many->horizon << " against " << one->horizon;
    }
  }
}

}  // namespace
}  // namespace velquor
