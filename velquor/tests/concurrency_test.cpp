// Eight threads plan on one shared topology while the debug events go to a
// thread-safe sink: every result must equal the single-threaded one, and the
// sink must hold exactly one event per successful plan. Runs in a process of
// its own, since the "velquor" logger lives in spdlog's process-wide registry.

#include <velquor/planning.hpp>

#include "support/capture_sink.hpp"
#include "support/expected.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace velquor;

using testing_support::capture;
using testing_support::CaptureSink;

std::vector<std::string> texts(const std::vector<testing_support::Event>& events) {
  std::vector<std::string> out;
  out.reserve(events.size());
  for (const auto& event : events) out.push_back(event.text);
  return out;
}

struct PointCase {
  std::uint16_t sender, receiver;
  std::uint32_t count;
};

struct MulticastCase {
  std::uint16_t sender;
  std::vector<std::uint16_t> receivers;
  std::uint32_t count, offset;
};

// A fixed mix of valid and invalid inputs, drawn from a small linear congruential generator.
struct Cases {
  std::vector<PointCase> points;
  std::vector<MulticastCase> multicasts;
};

Cases make_cases() {
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  const auto next = [&state](std::uint32_t bound) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return static_cast<std::uint32_t>((state >> 33) % bound);
  };
  const auto any_tile = [&next] { return static_cast<std::uint16_t>(next(20) == 0 ? 1472 + next(3) : next(1472)); };
  const auto any_count = [&next] { return next(10) == 0 ? next(2) * 4149 : 1 + next(4148); };

  Cases cases;
  for (int i = 0; i < 300; ++i) {
    const std::uint16_t sender = any_tile();
    const std::uint16_t receiver = next(15) == 0 ? sender : any_tile();
    cases.points.push_back({sender, receiver, any_count()});
  }
  for (int i = 0; i < 150; ++i) {
    MulticastCase c{any_tile(), {}, any_count(), next(8) == 0 ? 4000 + next(200) : next(64)};
    const std::uint32_t length = next(12);
    for (std::uint32_t k = 0; k < length; ++k) {
      c.receivers.push_back(k > 0 && next(25) == 0 ? c.receivers.front() : any_tile());
    }
    cases.multicasts.push_back(std::move(c));
  }
  return cases;
}

struct Results {
  std::vector<std::expected<Plan, ExchangeError>> points;
  std::vector<std::expected<MulticastPlan, ExchangeError>> multicasts;
};

Results plan_all(const Topology& topology, const Cases& cases) {
  Results results;
  for (const PointCase& c : cases.points)
    results.points.push_back(topology.point_to_point(c.sender, c.receiver, c.count));
  for (const MulticastCase& c : cases.multicasts) {
    results.multicasts.push_back(topology.multicast(c.sender, c.receivers, c.count, c.offset));
  }
  return results;
}

TEST(Concurrency, EightThreadsOnOneTopologyPlanAsOneThreadDoes) {
  CaptureSink& sink = capture();
  const Topology topology = Topology::quarn();
  const Cases cases = make_cases();

  const Results expected = plan_all(topology, cases);
  std::vector<std::string> one_pass = texts(sink.take());
  const auto successes = static_cast<std::size_t>(
      std::count_if(expected.points.begin(), expected.points.end(), [](const auto& r) { return r.has_value(); }) +
      std::count_if(expected.multicasts.begin(), expected.multicasts.end(),
                    [](const auto& r) { return r.has_value(); }));
  ASSERT_EQ(one_pass.size(), successes);
  // The mix must exercise both outcomes of both planners.
  ASSERT_GT(successes, 0u);
  ASSERT_LT(successes, cases.points.size() + cases.multicasts.size());

  constexpr int THREADS = 8;
  std::vector<Results> results(THREADS);
  std::latch start(THREADS);
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < THREADS; ++t) {
      threads.emplace_back([&, t] {
        start.arrive_and_wait();
        results[static_cast<std::size_t>(t)] = plan_all(topology, cases);
      });
    }
  }

  for (const Results& r : results) {
    ASSERT_EQ(r.points.size(), expected.points.size());
    ASSERT_EQ(r.multicasts.size(), expected.multicasts.size());
    for (std::size_t i = 0; i < r.points.size(); ++i) EXPECT_EQ(r.points[i], expected.points[i]) << "point case " << i;
    for (std::size_t i = 0; i < r.multicasts.size(); ++i) {
      EXPECT_EQ(r.multicasts[i], expected.multicasts[i]) << "multicast case " << i;
    }
  }

  // Exactly one intact event per successful plan: the single pass's events, eight times over.
  std::vector<std::string> events = texts(sink.take());
  ASSERT_EQ(events.size(), THREADS * successes);
  std::vector<std::string> eight_passes;
  for (int t = 0; t < THREADS; ++t) eight_passes.insert(eight_passes.end(), one_pass.begin(), one_pass.end());
  std::sort(events.begin(), events.end());
  std::sort(eight_passes.begin(), eight_passes.end());
  EXPECT_EQ(events, eight_passes);
}

}  // namespace
