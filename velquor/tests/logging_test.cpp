// The debug events of the planners, captured by a sink of the test's own.

#include <velquor/planning.hpp>

#include "support/expected.hpp"

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace velquor;

struct Event {
  std::string logger;
  spdlog::level::level_enum level;
  std::string text;
};

class CaptureSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::vector<Event> take() {
    const std::lock_guard lock(mutex_);
    return std::exchange(events_, {});
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& message) override {
    events_.push_back({std::string(message.logger_name.begin(), message.logger_name.end()), message.level,
                       std::string(message.payload.begin(), message.payload.end())});
  }
  void flush_() override {}

 private:
  std::vector<Event> events_;
};

// The application's "velquor" logger, registered before the library's first
// plan in this process, as an application would.
CaptureSink& capture() {
  static const std::shared_ptr<CaptureSink> sink = [] {
    auto own = std::make_shared<CaptureSink>();
    auto logger = std::make_shared<spdlog::logger>("velquor", own);
    logger->set_level(spdlog::level::debug);
    spdlog::register_logger(logger);
    return own;
  }();
  sink->take();
  return *sink;
}

TEST(Logging, OnePointToPointEventPerSuccessfulPlan) {
  CaptureSink& sink = capture();
  const Topology topology = Topology::quarn();
  ASSERT_OK(topology.point_to_point(0, 1286, 3));
  const std::vector<Event> events = sink.take();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].logger, "velquor");
  EXPECT_EQ(events[0].level, spdlog::level::debug);
  EXPECT_EQ(events[0].text, "assembled point-to-point exchange sender_logical=0 receiver_logical=1286 count=3");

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
  EXPECT_FALSE(topology.multicast(780, zero, 1, 4095).has_value());
  EXPECT_TRUE(sink.take().empty());
}

TEST(Logging, NothingReachesTheSinkBelowDebug) {
  CaptureSink& sink = capture();
  spdlog::get("velquor")->set_level(spdlog::level::info);
  const Topology topology = Topology::quarn();
  const std::uint16_t pair[] = {274, 1286};
  EXPECT_TRUE(topology.point_to_point(0, 1286, 3).has_value());
  EXPECT_TRUE(topology.multicast(0, pair, 3, 0).has_value());
  spdlog::get("velquor")->set_level(spdlog::level::debug);
  EXPECT_TRUE(sink.take().empty());
}

}  // namespace
