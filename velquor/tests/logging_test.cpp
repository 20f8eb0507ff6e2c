// The debug events of the planners, captured by a sink of the test's own.

#include <velquor/planning.hpp>

#include "support/capture_sink.hpp"
#include "support/expected.hpp"

#include <spdlog/spdlog.h>

#include <vector>

namespace {

using namespace velquor;

using testing_support::capture;
using testing_support::CaptureSink;
using testing_support::Event;

TEST(Logging, OnePointToPointEventPerSuccessfulPlan) {
  CaptureSink& sink = capture();
  const Topology topology = Topology::quarn();
  ASSERT_OK(topology.point_to_point(0, 1286, 3));
  // take() hands over the captured events and leaves the sink empty, so the last check sees only
  // what the failing plans log.
  const std::vector<Event> events = sink.take();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].logger, "velquor");
  EXPECT_EQ(events[0].level, spdlog::level::debug);
  EXPECT_EQ(events[0].text, "assembled point-to-point exchange sender_logical=0 receiver_logical=1286 count=3");

  // A zero count, a tile sending to itself, the first tile number past the topology, and a
  // hand-made topology with physical tile 2016 all fail, and a failed plan must log nothing.
  EXPECT_FALSE(topology.point_to_point(0, 1, 0).has_value());
  EXPECT_FALSE(topology.point_to_point(1, 1, 1).has_value());
  EXPECT_FALSE(topology.point_to_point(0, 1472, 1).has_value());
  EXPECT_FALSE((Topology{{0, 31 * 64 + 32}}.point_to_point(1, 0, 1).has_value()));
  EXPECT_TRUE(sink.take().empty());
}

TEST(Logging, OneMulticastEventPerSuccessfulPlan) {
  CaptureSink& sink = capture();
  const Topology topology = Topology::quarn();
  const std::uint16_t pair[] = {274, 1286};
  ASSERT_OK(topology.multicast(0, pair, 3, 0));
  const std::vector<Event> events = sink.take();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].logger, "velquor");
  EXPECT_EQ(events[0].level, spdlog::level::debug);
  EXPECT_EQ(events[0].text,
            "assembled multicast exchange sender_logical=0 receiver_logical=[274, 1286] count=3 schedule_offset=0");

  const std::uint16_t zero[] = {0};
  EXPECT_FALSE(topology.multicast(0, pair, 0, 0).has_value());
  EXPECT_FALSE(topology.multicast(1472, pair, 1, 0).has_value());
  EXPECT_FALSE(topology.multicast(0, zero, 1, 0).has_value());
  EXPECT_FALSE(topology.multicast(0, pair, 1, 5000).has_value());
  // With offset 4095 the start cycle is still in range and it is the receive cycle that is too
  // late, so the event may be logged only after that check.
  EXPECT_FALSE(topology.multicast(780, zero, 1, 4095).has_value());
  EXPECT_TRUE(sink.take().empty());
}

TEST(Logging, NothingReachesTheSinkBelowDebug) {
  CaptureSink& sink = capture();
  // The level belongs to the logger in spdlog's registry, so it would stay in force past this test
  // if it were not set back to debug. The plans are checked with EXPECT_TRUE, which carries on
  // after a failure and so still reaches the restoring call.
  spdlog::get("velquor")->set_level(spdlog::level::info);
  const Topology topology = Topology::quarn();
  const std::uint16_t pair[] = {274, 1286};
  EXPECT_TRUE(topology.point_to_point(0, 1286, 3).has_value());
  EXPECT_TRUE(topology.multicast(0, pair, 3, 0).has_value());
  spdlog::get("velquor")->set_level(spdlog::level::debug);
  EXPECT_TRUE(sink.take().empty());
}

}  // namespace
