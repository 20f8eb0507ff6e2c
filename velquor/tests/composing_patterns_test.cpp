// The benchmark's exchange patterns in small versions (a few dozen tiles):
// each composed clean under the verifier, within its ratio target.

#include "patterns/patterns.hpp"

#include <velquor/composing.hpp>
#include <velquor/verifying.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace velquor {
namespace {

struct Pattern {
  const char* name;
  std::function<std::vector<Transfer>()> make;
  double ratio_target;  // 0: report only
};

TEST(ComposerPatterns, SmallVersionsMeetTheirTargetsAndVerifyClean) {
  const Topology topology = Topology::quarn();
  const std::vector<Pattern> cases = {
      {"gather", [] { return patterns::gather(48); }, 1.02},
      // The bound counts tile 0's sends but not the last one's receive after
      // it: 240 tiles keep that tail within the target.
      {"scatter", [] { return patterns::scatter(240); }, 1.02},
      {"broadcast", [] { return patterns::broadcast(48); }, 1.02},
      {"groups", [] { return patterns::groups(4, 12); }, 1.02},
      {"random", [] { return patterns::random(48, 8, 5); }, 1.05},
      {"relay chain", [] { return patterns::relay_chain(24); }, 1.02},
      {"ring", [] { return patterns::ring(48); }, 1.15},
      {"halo", [] { return patterns::halo(6, 8); }, 1.30},
      {"all-to-all", [] { return patterns::all_to_all(32); }, 1.10},
      {"relay tree", [] { return patterns::relay_tree(48); }, 0},
  };
  for (const Pattern& pattern : cases) {
    SCOPED_TRACE(pattern.name);
    const std::vector<Transfer> transfers = pattern.make();
    // A small effort: the search's reach is measured on the exchanges whose
    // optimum is known; here the patterns' shapes are what is tested.
    const auto composed = compose_exchange(topology, transfers, ComposeOptions{.effort = 2'000});
    ASSERT_TRUE(composed.has_value()) << composed.error().message;
    const double ratio = static_cast<double>(composed->horizon) / composed->lower_bound;
    EXPECT_GE(ratio, 1.0);
    if (pattern.ratio_target > 0) {
      EXPECT_LE(ratio, pattern.ratio_target);
    }
    const ExchangeReport report = verify_exchange(topology, composed->programs, ProgramForm::Whole, transfers).value();
    EXPECT_TRUE(report.clean()) << (report.clean() ? "" : report.findings.front().message);
    // One busiest tile, from the description or from the programs' roles,
    // and never above the bound.
    const auto busiest = busiest_tile(topology, transfers);
    ASSERT_TRUE(busiest.has_value());
    const auto from_roles = busiest_tile(report);
    ASSERT_TRUE(from_roles.has_value());
    EXPECT_EQ(std::pair(busiest->tile, busiest->cycles), std::pair(from_roles->tile, from_roles->cycles));
    EXPECT_LE(busiest->cycles, composed->lower_bound);
  }
}

}  // namespace
}  // namespace velquor
