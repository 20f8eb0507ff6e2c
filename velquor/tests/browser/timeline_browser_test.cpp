// The timeline's outputs opened in a real browser: Debian's chromium, headless.

#include "chromium.hpp"

#include <velquor/timeline.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <span>
#include <sstream>
#include <vector>

namespace {

using namespace velquor;
using browser::Scratch;

// Closes a script element early and opens its own. If it ran, the body would gain a data-pwned
// attribute, which a test can look for in the DOM.
const std::string SCRIPT_NAME = "</script><script>document.body.dataset.pwned='1'</script>";
// Breaks out of a quoted attribute and its tag instead, then relies on an image that fails to load
// to run its handler.
const std::string ATTRIBUTE_NAME = "\"><img src=x onerror=\"document.body.dataset.pwned='1'\">";

// Builds the same text the page writes for a bar: tile 3 sending from cycle 100 up to 164 gives
// "3:send:100:164".
std::string bar_text(std::uint16_t tile, bool send, std::uint64_t begin, std::uint64_t end) {
  return std::to_string(tile) + (send ? ":send:" : ":receive:") + std::to_string(begin) + ":" + std::to_string(end);
}

// The roles of a composed exchange as the page records them
// (tile:kind:begin:end): a send holds its tile from its start for one cycle
// per word, a receive from its receive cycle + 1 to receive cycle + phase +
// words + 58, with phase twice the receiving tile's row.
std::multiset<std::string> composed_roles(const Topology& topology, std::span<const Transfer> transfers,
                                          const ComposedExchange& composed) {
  // A multiset keeps repeats, so a bar drawn twice makes the comparison fail where a set would
  // hide it.
  std::multiset<std::string> roles;
  for (std::size_t t = 0; t < transfers.size(); ++t) {
    for (const ComposedPiece& piece : composed.transfers[t].pieces) {
      roles.insert(bar_text(transfers[t].sender, true, piece.start_cycle, piece.start_cycle + piece.words));
      for (std::size_t r = 0; r < transfers[t].receivers.size(); ++r) {
        const std::uint16_t receiver = transfers[t].receivers[r];
        // The row is the physical tile number divided by 64. Physical tile 130 is in row 2 and has
        // phase 4, so 16 words with receive cycle 100 give a bar from 101 to 100 + 4 + 16 + 58 =
        // 178.
        const std::uint32_t phase = 2u * (topology.logical_to_physical[receiver] >> 6);
        // The receive cycles of a piece stand in the same order as the receivers of its transfer,
        // so one index serves both.
        const std::uint64_t cycle = piece.receive_cycles[r];
        roles.insert(bar_text(receiver, false, cycle + 1, cycle + phase + piece.words + 58));
      }
    }
  }
  return roles;
}

// The order of the parts is lost on purpose, so the page may list its bars in any order. Empty
// text gives no parts, and a closing semicolon adds none.
std::multiset<std::string> split_list(const std::string& text) {
  std::multiset<std::string> parts;
  std::istringstream in(text);
  for (std::string part; std::getline(in, part, ';');) parts.insert(part);
  return parts;
}

// A small exchange, composed and verified: a multicast, a relay after it, and
// a long transfer cut into two pieces.
class TimelineBrowser : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(VELQUOR_CHROMIUM)) << "chromium not found: run scripts/deps.sh";
    name("weights", "relay");
  }

  // Rebuilds transfers, composition and report together, so that the three always describe the
  // same exchange; a test that wants other names calls it again before layout(). The relay reads
  // on tile 3 the address where the multicast put its words, so it has to come after transfer 0,
  // which its `after` names by index.
  void name(const std::string& first, const std::string& second) {
    transfers = {
        {.name = first,
         .sender = 0,
         .receivers = {1, 2, 3},
         .words = 64,
         .source = 0x1000,
         .destination = 0x50000,
         .after = {}},
        {.name = second,
         .sender = 3,
         .receivers = {1286},
         .words = 16,
         .source = 0x50000,
         .destination = 0x50100,
         .after = {0}},
        {.name = "bulk",
         .sender = 1286,
         .receivers = {46},
         .words = 5000,
         .source = 0x8000,
         .destination = 0x51000,
         .after = {}},
    };
    auto result = compose_exchange(topology, transfers);
    ASSERT_TRUE(result.has_value()) << result.error().message;
    composed = std::move(*result);
    // Checking against the description as well means that the tests start from programs that do
    // just what the transfers say. The cycles the page shows can then be compared with the
    // composed ones.
    report = verify_exchange(topology, composed.programs, ProgramForm::Whole, transfers).value();
    ASSERT_TRUE(report.clean()) << report.findings.front().message;
  }

  // The layout is made from the fixture's current members, with a pointer to the composed result,
  // so it belongs to the last call of name().
  TimelineLayout layout() const {
    return layout_timeline(topology, report,
                           {.title = "small exchange", .transfers = transfers, .composed = &composed});
  }

  const Topology topology = Topology::quarn();
  std::vector<Transfer> transfers;
  ComposedExchange composed;
  ExchangeReport report;
  // Each test has a fixture of its own and so a folder of its own; the pages stay until the test
  // is over.
  Scratch scratch;
};

TEST_F(TimelineBrowser, PageRecordsEveryRoleOnceOnItsLaneWithItsCycles) {
  const auto page = scratch.write("small.html", write_timeline_html(layout()));
  auto body = browser::body_attributes(browser::dump_dom(scratch, page));
  EXPECT_EQ(body["data-horizon"], std::to_string(composed.horizon));
  // These are the tiles that send or receive in the three transfers, each once and in rising
  // order.
  EXPECT_EQ(body["data-drawn-lanes"], "0,1,2,3,46,1286");
  EXPECT_EQ(split_list(body["data-bar-list"]), composed_roles(topology, transfers, composed));
  // Six is one line for each piece and receiver: three for the multicast, one for the relay and
  // two for the bulk transfer, which is cut in two.
  EXPECT_EQ(body["data-drawn-lines"], "6");
  EXPECT_EQ(body["data-drawn-marks"], "0");
}

// Programs without the receiver of the relay: the relay's send finds no receive.
TEST_F(TimelineBrowser, PageOfProgramsShowsAFindingInRed) {
  // The copy leaves the fixture's programs whole while one is removed from this list.
  std::vector<TileProgram> programs = composed.programs;
  // Tile 1286 also sends the bulk transfer, so removing its program leaves tile 46 without a
  // sender too. The test therefore looks for the relay's mark among the marks and does not compare
  // the full list.
  std::erase_if(programs, [](const TileProgram& program) { return program.logical_tile == 1286; });
  const ExchangeReport broken = verify_exchange(topology, programs, ProgramForm::Whole);
  ASSERT_FALSE(broken.clean());
  // Transfer 1 is the relay and tile 3 sends it, so its finding is expected on lane 3 at the cycle
  // where its first piece starts.
  const std::uint32_t relay_start = composed.transfers[1].pieces[0].start_cycle;
  const auto page = scratch.write("broken.html", write_timeline_html(layout_timeline(topology, broken, {})));
  const std::string dom = browser::dump_dom(scratch, page);
  auto body = browser::body_attributes(dom);
  EXPECT_TRUE(split_list(body["data-mark-list"]).contains("3:" + std::to_string(relay_start)))
      << body["data-mark-list"];
  EXPECT_NE(dom.find("unmatched-send"), std::string::npos);
}

TEST_F(TimelineBrowser, ScreenshotHoldsBothRoleColoursInTheLanes) {
  const auto page = scratch.write("small.html", write_timeline_html(layout()));
  // The page is loaded twice, once for the DOM and once for the image. Both loads use the same
  // window size and a scale factor of 1, so the plot rectangle from the DOM can be used as pixel
  // positions in the screenshot.
  const auto body = browser::body_attributes(browser::dump_dom(scratch, page));
  ASSERT_TRUE(browser::screenshot(scratch, page, scratch.path() / "small.png"));
  const auto image = browser::read_png(scratch.path() / "small.png");
  ASSERT_TRUE(image.has_value());
  ASSERT_EQ(body.count("data-plot"), 1u);
  std::istringstream rect(body.at("data-plot"));
  int left = 0, top = 0, right = 0, bottom = 0;
  char comma = 0;
  // The rectangle is text of the form left,top,right,bottom. If reading fails, the values left at
  // 0 are caught by the two checks that follow.
  rect >> left >> comma >> top >> comma >> right >> comma >> bottom;
  ASSERT_GT(right, left);
  ASSERT_GT(bottom, top);
  // Skips the leading "#" and reads three pairs of hex digits: "#1a2b3c" gives 26, 43 and 60.
  const auto colour = [](std::string_view hex) {
    return std::array<int, 3>{std::stoi(std::string(hex.substr(1, 2)), nullptr, 16),
                              std::stoi(std::string(hex.substr(3, 2)), nullptr, 16),
                              std::stoi(std::string(hex.substr(5, 2)), nullptr, 16)};
  };
  // Each role has a plain and an active colour, and either may be on screen, so both count.
  const std::set send{colour(TIMELINE_PALETTE.send), colour(TIMELINE_PALETTE.send_active)};
  const std::set receive{colour(TIMELINE_PALETTE.receive), colour(TIMELINE_PALETTE.receive_active)};
  std::size_t sends = 0, receives = 0;
  std::set<std::array<int, 3>> colours;
  // The plot may reach below or to the right of the window, so the scan is cut to the image and
  // does not read past its pixels.
  for (int y = top; y < std::min(bottom, image->height); ++y) {
    for (int x = left; x < std::min(right, image->width); ++x) {
      const std::size_t index = static_cast<std::size_t>(y * image->width + x);
      const std::uint8_t* p = &image->rgb[std::size_t{3} * index];
      const std::array<int, 3> pixel{p[0], p[1], p[2]};
      colours.insert(pixel);
      // Only exact matches count, so pixels blended at the edge of a bar are left out.
      if (send.contains(pixel)) ++sends;
      if (receive.contains(pixel)) ++receives;
    }
  }
  EXPECT_GT(colours.size(), 4u);  // not blank
  EXPECT_GT(sends, 20u);
  EXPECT_GT(receives, 20u);
}

TEST_F(TimelineBrowser, SvgParsesAsXmlWithOneBarPerRole) {
  // Names full of quotes and angle brackets make this a test of escaping too: one left raw would
  // break the XML.
  name(SCRIPT_NAME, ATTRIBUTE_NAME);
  const auto svg = write_timeline_svg(layout());
  ASSERT_TRUE(svg.has_value());
  const std::string dom = browser::dump_dom(scratch, scratch.write("small.svg", *svg));
  ASSERT_NE(dom.find("<svg"), std::string::npos);
  // Chromium puts a parsererror element into the document when XML is malformed, so finding "<svg"
  // alone would not show that all of it was read.
  EXPECT_EQ(dom.find("parsererror"), std::string::npos);
  std::multiset<std::string> bars;
  for (std::size_t at = dom.find("<rect class=\""); at != std::string::npos; at = dom.find("<rect class=\"", at + 1)) {
    const std::string element = dom.substr(at, dom.find('>', at) - at);
    // Takes the text between the quotes after the attribute's name. It expects the attribute to be
    // there, so the tile and cycles are read only once the class has shown that the rectangle is a
    // bar.
    const auto attribute = [&element](const std::string& name) {
      const std::size_t start = element.find(name + "=\"") + name.size() + 2;
      return element.substr(start, element.find('"', start) - start);
    };
    const std::string kind = attribute("class");
    // Rectangles of other classes are not roles and would spoil the comparison.
    if (kind != "send" && kind != "receive") continue;
    bars.insert(attribute("data-tile") + ":" + kind + ":" + attribute("data-begin") + ":" + attribute("data-end"));
  }
  EXPECT_EQ(bars, composed_roles(topology, transfers, composed));
}

// A chain through 300 tiles: the view shows a few dozen lanes, the overview
// strip every one of them, with a frame round those in view that follows
// the view when a search moves it down the lanes.
TEST_F(TimelineBrowser, OverviewShowsEveryLaneAndFramesTheView) {
  std::vector<Transfer> chain;
  for (std::uint16_t k = 0; k < 300; ++k) {
    // Each hop sends to the next tile, so 300 transfers touch the 301 tiles from 0 to 300. As no
    // number is left out, the lane index equals the tile number, which the checks below rely on.
    chain.push_back({.name = "hop" + std::to_string(k), .sender = k, .receivers = {static_cast<std::uint16_t>(k + 1)},
                     .words = 8, .source = 0x1000, .destination = 0x50000, .after = {}});
  }
  const auto composed_chain = compose_exchange(topology, chain);
  ASSERT_TRUE(composed_chain.has_value());
  const ExchangeReport checked = verify_exchange(topology, composed_chain->programs, ProgramForm::Whole, chain).value();
  const auto page = scratch.write(
      "chain.html", write_timeline_html(layout_timeline(topology, checked, {.transfers = chain, .composed = &*composed_chain})));
  // Reads four numbers parted by commas; the checks use the second as the top edge of the frame
  // and the fourth as its bottom edge.
  const auto frame_of = [](const std::string& text) {
    std::array<double, 4> frame{};
    std::istringstream in(text);
    char comma = 0;
    in >> frame[0] >> comma >> frame[1] >> comma >> frame[2] >> comma >> frame[3];
    return frame;
  };
  auto start = browser::body_attributes(browser::dump_dom(scratch, page));
  ASSERT_EQ(start.count("data-overview-frame"), 1u);
  // Height of one lane in the strip. Lane 250 lies between 250 and 251 times this value.
  const double lane = std::stod(start["data-overview-lane"]);
  ASSERT_GT(lane, 0.0);
  const auto first = frame_of(start["data-overview-frame"]);
  EXPECT_EQ(first[1], 0.0);
  EXPECT_LT(first[3], 250 * lane);  // lane 250 is out of view, and so out of the frame
  // The fragment works as a search for tile 250, so this second load opens with the view moved.
  auto moved = browser::body_attributes(browser::dump_dom(scratch, page, "250"));
  // The added commas make the number match as a whole entry, also at either end of the list; a
  // bare "250" would be found inside "1250".
  EXPECT_NE(("," + moved["data-drawn-lanes"] + ",").find(",250,"), std::string::npos) << moved["data-drawn-lanes"];
  const auto second = frame_of(moved["data-overview-frame"]);
  // Together these two demand that the frame covers the whole of lane 250, not just a part of it.
  EXPECT_LE(second[1], 250 * lane);
  EXPECT_GE(second[3], 251 * lane);
  EXPECT_GT(second[1], first[1]);
}

// Names carrying markup and script show as text; none of their script runs.
TEST_F(TimelineBrowser, NamesWithMarkupShowAsTextAndRunNothing) {
  name(SCRIPT_NAME, ATTRIBUTE_NAME);
  const auto page = scratch.write("names.html", write_timeline_html(layout()));
  for (const std::string& name : {SCRIPT_NAME, ATTRIBUTE_NAME}) {
    SCOPED_TRACE(name);
    std::string fragment = "transfer%20";
    for (const char c : name) {
      static constexpr char hex[] = "0123456789ABCDEF";
      // Each byte is written as two hex digits, so "<" becomes "%3C". This keeps the quotes in the
      // names from ending the quoted URL in the shell command, and the mask keeps the index within
      // 0 to 15 even where char is signed.
      fragment += std::string("%") + hex[(c >> 4) & 15] + hex[c & 15];
    }
    const std::string dom = browser::dump_dom(scratch, page, fragment);
    auto body = browser::body_attributes(dom);
    ASSERT_EQ(body["data-horizon"], std::to_string(composed.horizon));  // the page's own script ran
    // This means something only after the check above: a page whose scripts did not run at all
    // would have no such attribute either.
    EXPECT_EQ(body.count("data-pwned"), 0u);
    // The attributes were unescaped when read, so the name is compared in its raw form.
    EXPECT_EQ(body["data-selected"], name);
    const std::size_t details = dom.find("<section id=\"details\">");
    ASSERT_NE(details, std::string::npos);
    std::string escaped;
    for (const char c : name) {
      // Repeats how a browser serializes text: angle brackets and ampersands become entities,
      // while quotes stay as they are.
      escaped += c == '<'   ? std::string("&lt;")
                 : c == '>' ? std::string("&gt;")
                 : c == '&' ? "&amp;"
                            : std::string(1, c);
    }
    // The search starts at the details section, so the same name earlier in the page cannot
    // satisfy it.
    EXPECT_NE(dom.find("transfer " + escaped, details), std::string::npos);
    EXPECT_EQ(dom.find("<img"), std::string::npos);
  }
}

}  // namespace
