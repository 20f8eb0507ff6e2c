// The timeline's outputs opened in a real browser: Debian's chromium, headless.

#include "chromium.hpp"

#include <velquor/timeline.hpp>

#include "../support/timeline_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

namespace {

using namespace velquor;
using browser::Scratch;

const std::string SCRIPT_NAME = "</script><script>document.body.dataset.pwned='1'</script>";
const std::string ATTRIBUTE_NAME = "\"><img src=x onerror=\"document.body.dataset.pwned='1'\">";

std::set<std::string> split(const std::string& text, char separator) {
  std::set<std::string> parts;
  std::istringstream in(text);
  for (std::string part; std::getline(in, part, separator);) parts.insert(part);
  return parts;
}

// The roles of the report as the page records them: tile:kind:begin:end.
std::set<std::string> expected_bars(const ExchangeReport& report) {
  std::set<std::string> bars;
  for (const Role& role : report.roles) {
    bars.insert(std::to_string(role.tile) + (role.kind == RoleKind::Send ? ":send:" : ":receive:") +
                std::to_string(role.begin) + ":" + std::to_string(role.end));
  }
  return bars;
}

class TimelineBrowser : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(VELQUOR_CHROMIUM)) << "chromium not found: run scripts/deps.sh";
  }

  TimelineLayout layout(const std::string& first = "weights", const std::string& second = "relay") {
    composed = testing_support::small_composed(first, second);
    return layout_timeline(topology, report, {.title = "small exchange", .composed = &composed});
  }

  const Topology topology = Topology::quarn();
  const ExchangeReport report = testing_support::small_report();
  ComposedExchange composed;
  Scratch scratch;
};

TEST_F(TimelineBrowser, PageRecordsEveryRoleOnceOnItsLaneWithItsCycles) {
  const auto page = scratch.write("small.html", write_timeline_html(layout()));
  auto body = browser::body_attributes(browser::dump_dom(scratch, page));
  EXPECT_EQ(body["data-horizon"], "300");
  EXPECT_EQ(body["data-drawn-lanes"], "0,1,2,5,7");
  const std::string list = body["data-bar-list"];
  EXPECT_EQ(split(list, ';'), expected_bars(report));
  EXPECT_EQ(std::ranges::count(list, ';') + 1, static_cast<long>(report.roles.size()));  // none twice
  EXPECT_EQ(body["data-drawn-lines"], "3");
  EXPECT_EQ(body["data-mark-list"], "7:50");  // the finding, in red at its tile and cycle
}

TEST_F(TimelineBrowser, ScreenshotHoldsBothRoleColoursInTheLanes) {
  const auto page = scratch.write("small.html", write_timeline_html(layout()));
  const auto body = browser::body_attributes(browser::dump_dom(scratch, page));
  ASSERT_TRUE(browser::screenshot(scratch, page, scratch.path() / "small.png"));
  const auto image = browser::read_png(scratch.path() / "small.png");
  ASSERT_TRUE(image.has_value());
  ASSERT_EQ(body.count("data-plot"), 1u);
  std::istringstream rect(body.at("data-plot"));
  int left = 0, top = 0, right = 0, bottom = 0;
  char comma = 0;
  rect >> left >> comma >> top >> comma >> right >> comma >> bottom;
  ASSERT_GT(right, left);
  ASSERT_GT(bottom, top);
  const auto colour = [](std::string_view hex) {
    return std::array<int, 3>{std::stoi(std::string(hex.substr(1, 2)), nullptr, 16),
                              std::stoi(std::string(hex.substr(3, 2)), nullptr, 16),
                              std::stoi(std::string(hex.substr(5, 2)), nullptr, 16)};
  };
  const std::set send{colour(TIMELINE_PALETTE.send), colour(TIMELINE_PALETTE.send_active)};
  const std::set receive{colour(TIMELINE_PALETTE.receive), colour(TIMELINE_PALETTE.receive_active)};
  std::size_t sends = 0, receives = 0;
  std::set<std::array<int, 3>> colours;
  for (int y = top; y < std::min(bottom, image->height); ++y) {
    for (int x = left; x < std::min(right, image->width); ++x) {
      const std::size_t index = static_cast<std::size_t>(y * image->width + x);
      const std::uint8_t* p = &image->rgb[std::size_t{3} * index];
      const std::array<int, 3> pixel{p[0], p[1], p[2]};
      colours.insert(pixel);
      if (send.contains(pixel)) ++sends;
      if (receive.contains(pixel)) ++receives;
    }
  }
  EXPECT_GT(colours.size(), 4u);  // not blank
  EXPECT_GT(sends, 20u);
  EXPECT_GT(receives, 20u);
}

TEST_F(TimelineBrowser, SvgParsesAsXmlWithOneBarPerRole) {
  const auto svg = write_timeline_svg(layout(SCRIPT_NAME, ATTRIBUTE_NAME));
  ASSERT_TRUE(svg.has_value());
  const std::string dom = browser::dump_dom(scratch, scratch.write("small.svg", *svg));
  ASSERT_NE(dom.find("<svg"), std::string::npos);
  EXPECT_EQ(dom.find("parsererror"), std::string::npos);
  std::set<std::string> bars;
  for (std::size_t at = dom.find("<rect class=\""); at != std::string::npos; at = dom.find("<rect class=\"", at + 1)) {
    const std::string element = dom.substr(at, dom.find('>', at) - at);
    const auto attribute = [&element](const std::string& name) {
      const std::size_t start = element.find(name + "=\"") + name.size() + 2;
      return element.substr(start, element.find('"', start) - start);
    };
    const std::string kind = attribute("class");
    if (kind != "send" && kind != "receive") continue;
    EXPECT_TRUE(bars.insert(attribute("data-tile") + ":" + kind + ":" + attribute("data-begin") + ":" +
                            attribute("data-end"))
                    .second);
  }
  EXPECT_EQ(bars, expected_bars(report));
}

// Names carrying markup and script show as text; none of their script runs.
TEST_F(TimelineBrowser, NamesWithMarkupShowAsTextAndRunNothing) {
  const auto page = scratch.write("names.html", write_timeline_html(layout(SCRIPT_NAME, ATTRIBUTE_NAME)));
  for (const std::string& name : {SCRIPT_NAME, ATTRIBUTE_NAME}) {
    SCOPED_TRACE(name);
    std::string fragment = "transfer%20";
    for (const char c : name) {
      static constexpr char hex[] = "0123456789ABCDEF";
      fragment += std::string("%") + hex[(c >> 4) & 15] + hex[c & 15];
    }
    const std::string dom = browser::dump_dom(scratch, page, fragment);
    auto body = browser::body_attributes(dom);
    ASSERT_EQ(body["data-horizon"], "300");  // the page's own script ran
    EXPECT_EQ(body.count("data-pwned"), 0u);
    EXPECT_EQ(body["data-selected"], name);
    const std::size_t details = dom.find("<section id=\"details\">");
    ASSERT_NE(details, std::string::npos);
    std::string escaped;
    for (const char c : name) {
      escaped += c == '<' ? std::string("&lt;") : c == '>' ? std::string("&gt;") : c == '&' ? "&amp;" : std::string(1, c);
    }
    EXPECT_NE(dom.find("transfer " + escaped, details), std::string::npos);
    EXPECT_EQ(dom.find("<img"), std::string::npos);
  }
}

}  // namespace
