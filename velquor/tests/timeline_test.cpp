/*
 * Tests the timeline from verifier report to written document. layout_timeline turns a report,
 * optionally with a composed exchange and a description, into lanes, bars, lines, groups and marks
 * that refer to one another by index, and the writers turn that layout into HTML, SVG or a trace.
 * Some tests inspect the layout directly, others search or parse the written text. The rest cover
 * reading source documents and the text encoders. The tests share constants and helpers but no
 * changing state.
 */
#include <velquor/timeline.hpp>

#include "support/timeline_fixture.hpp"
#include "timeline/text.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace velquor;
using testing_support::small_composed;
using testing_support::small_report;
using testing_support::small_transfers;

// Written raw into a page, this name would close the surrounding script element and open another,
// so it shows whether a writer escapes text.
const std::string SCRIPT_NAME = "</script><script>document.body.dataset.pwned='1'</script>";
// The same idea for markup: the leading quote and bracket would end an attribute and its tag, and
// an img element would follow.
const std::string ATTRIBUTE_NAME = "\"><img src=x onerror=\"document.body.dataset.pwned='1'\">";

// GoogleTest constructs the fixture anew for each test, so each has its own topology.
class Timeline : public testing::Test {
 protected:
  const Topology topology = Topology::quarn();
};

// Counts occurrences, overlapping ones included, because the search resumes one character after
// the last hit: "aa" is found twice in "aaa".
std::size_t count(std::string_view text, std::string_view what) {
  std::size_t found = 0;
  for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++found;
  return found;
}

TEST_F(Timeline, EveryRoleIsOneBarOnItsLaneWithItsCycles) {
  const TimelineLayout layout = layout_timeline(topology, small_report(), {});
  std::vector<std::pair<int, int>> lanes;
  // A lane without a physical tile is recorded as -1, which no real tile number can equal.
  for (const TimelineLane& lane : layout.lanes) lanes.emplace_back(lane.logical_tile, lane.physical_tile.value_or(-1));
  // Only the five tiles that appear in the report get a lane, in order of logical tile.
  EXPECT_EQ(lanes, (std::vector<std::pair<int, int>>{{0, 0}, {1, 2}, {2, 64}, {5, 130}, {7, 194}}));

  using Row = std::tuple<int, RoleKind, int, int, int, int, int>;  // tile, kind, begin, end, cycle, active
  std::vector<Row> bars;
  for (const TimelineBar& bar : layout.bars) {
    bars.emplace_back(layout.lanes[bar.lane].logical_tile, bar.kind, bar.begin, bar.end, bar.cycle, bar.active_begin,
                      bar.active_end);
  }
  const auto send = RoleKind::Send;
  const auto receive = RoleKind::Receive;
  // Bars come out by lane and then by begin, so tile 2's receive at 41 precedes its send at 200
  // although the report lists the send first. The active part is as long as the words: tile 5
  // holds 231 to 300 but is active for 4 cycles, 231 to 235.
  EXPECT_EQ(bars, (std::vector<Row>{{0, send, 23, 26, 23, 23, 26},
                                    {1, receive, 21, 81, 20, 21, 24},
                                    {2, receive, 41, 103, 40, 41, 44},
                                    {2, send, 200, 204, 200, 200, 204},
                                    {5, receive, 231, 300, 230, 231, 235},
                                    {7, receive, 51, 110, 50, 51, 53}}));
  // A lane owns a contiguous run of bars, given by first_bar and bar_count. Each bar in the run
  // must point back to that lane, or the two directions of the index disagree.
  for (std::size_t lane = 0; lane < layout.lanes.size(); ++lane) {
    for (std::uint32_t b = 0; b < layout.lanes[lane].bar_count; ++b) {
      EXPECT_EQ(layout.bars[layout.lanes[lane].first_bar + b].lane, lane);
    }
  }
}

TEST_F(Timeline, LinesGroupsMarksAndSummary) {
  const TimelineLayout layout = layout_timeline(topology, small_report(), {});
  std::vector<std::pair<int, int>> lines;  // sender tile, receiver tile
  // A line stores bar indices, so the tile at either end is reached through the bar and then its
  // lane.
  for (const TimelineLine& line : layout.lines) {
    lines.emplace_back(layout.lanes[layout.bars[line.send_bar].lane].logical_tile,
                       layout.lanes[layout.bars[line.receive_bar].lane].logical_tile);
  }
  EXPECT_EQ(lines, (std::vector<std::pair<int, int>>{{0, 1}, {0, 2}, {2, 5}}));
  // A send and the receives it feeds share a group.
  for (const TimelineLine& line : layout.lines) {
    EXPECT_EQ(layout.bars[line.send_bar].group, layout.bars[line.receive_bar].group);
  }
  // Two groups come from the sends and their receives, and the third from tile 7's receive, which
  // no send matches. Without a composed exchange, a group is named by tile and cycle.
  ASSERT_EQ(layout.groups.size(), 3u);
  EXPECT_EQ(timeline_group_name(layout, 0), "tile 0 cycle 23");
  EXPECT_EQ(timeline_group_name(layout, 1), "tile 2 cycle 200");
  EXPECT_EQ(timeline_group_name(layout, 2), "tile 7 cycle 50");
  EXPECT_FALSE(layout.groups[2].send_bar.has_value());

  ASSERT_EQ(layout.marks.size(), 1u);
  EXPECT_EQ(layout.lanes[layout.marks[0].lane].logical_tile, 7);
  EXPECT_EQ(layout.marks[0].cycle, 50u);
  EXPECT_EQ(layout.tiles, 5u);
  // The group without a send is not counted as a transfer: there are three groups but two
  // transfers.
  EXPECT_EQ(layout.transfers, 2u);
  ASSERT_TRUE(layout.busiest_lane.has_value());
  EXPECT_EQ(layout.lanes[*layout.busiest_lane].logical_tile, 5);  // 69 cycles; tile 2 has 62 + 4
  EXPECT_EQ(layout.horizon, 300u);
  // The report alone carries no bound; it comes from the composed exchange, which is not passed
  // here.
  EXPECT_FALSE(layout.lower_bound.has_value());
}

TEST_F(Timeline, AllTilesAndTilesOffTheBoard) {
  ExchangeReport report = small_report();
  // Tile 2000 is outside the topology and cycle 400 lies past the report's horizon of 300, so this
  // finding stretches the layout both ways.
  report.findings.push_back(
      {.kind = FindingKind::UnmatchedSend, .tile = 2000, .cycle = 400, .word_index = 0, .message = "no such tile"});
  const TimelineLayout layout = layout_timeline(topology, report, {.all_tiles = true});
  // One lane for each of the 1472 tiles, plus one at the end, index 1472, for the tile that the
  // topology does not have.
  ASSERT_EQ(layout.lanes.size(), 1473u);
  EXPECT_EQ(layout.lanes.back().logical_tile, 2000);
  EXPECT_FALSE(layout.lanes.back().physical_tile.has_value());
  EXPECT_EQ(layout.marks.back().lane, 1472u);
  // Still the five tiles with roles: neither idle lanes nor a lane with only a mark adds to the
  // count.
  EXPECT_EQ(layout.tiles, 5u);
  // The extent reaches the finding at cycle 400, beyond the last bar's end at 300.
  EXPECT_EQ(layout.extent, 400u);
  EXPECT_EQ(layout.bars.size(), 6u);
}

// A report that refers to nothing still lays out, without reading past an end.
TEST_F(Timeline, InconsistentReportIsLaidOutWithoutWhatItCannotPlace) {
  ExchangeReport report;
  report.receives = {{.tile = 3,
                      .sender_physical = 0,
                      .receive_cycle = 9,
                      .words = 5,
                      .destination = 0,
                      .end_cycle = 12,
                      .word_index = 0}};
  // The first role is shorter than its 5 words, and the second ends before it begins and names
  // event 7 although the report has no sends.
  report.roles = {{.tile = 3, .kind = RoleKind::Receive, .begin = 10, .end = 12, .event = 0},
                  {.tile = 3, .kind = RoleKind::Send, .begin = 30, .end = 20, .event = 7}};
  // Neither match can be drawn: the sends are empty, so indices 4 and 0 both miss, and receive 9
  // does not exist either.
  report.matches = {{.send = 4, .receive = 0, .transfer = std::nullopt},
                    {.send = 0, .receive = 9, .transfer = std::nullopt}};
  const TimelineLayout layout = layout_timeline(topology, report, {});
  ASSERT_EQ(layout.bars.size(), 2u);
  // Five words from cycle 10 would reach 15, so the active part is cut at the bar's end, 12.
  EXPECT_EQ(std::tie(layout.bars[0].active_begin, layout.bars[0].active_end), std::make_tuple(10u, 12u));
  // The end is raised to the begin, giving an empty bar at 30, and the missing event leaves it
  // with 0 words.
  EXPECT_EQ(std::tie(layout.bars[1].begin, layout.bars[1].end, layout.bars[1].words), std::make_tuple(30u, 30u, 0u));
  EXPECT_TRUE(layout.lines.empty());
  EXPECT_EQ(layout.groups.size(), 1u);  // the receive; the send has no event to show
}

TEST_F(Timeline, NamesComeFromTheComposedExchangeWithOrWithoutTheDescription) {
  const ExchangeReport report = small_report();
  const ComposedExchange composed = small_composed("weights", "relay");
  const auto transfers = small_transfers("weights", "relay");
  // The names must be the same both ways: without the description, pieces have to be recognised by
  // their own numbers, such as start cycle and word count.
  for (const bool with_description : {false, true}) {
    SCOPED_TRACE(with_description);
    const TimelineLayout layout = layout_timeline(
        topology, report,
        {.transfers = with_description ? std::span<const Transfer>(transfers) : std::span<const Transfer>(),
         .composed = &composed});
    EXPECT_EQ(timeline_group_name(layout, 0), "weights");
    EXPECT_EQ(timeline_group_name(layout, 1), "relay");
    // No piece belongs to this receive, so its group keeps the name made from tile and cycle.
    EXPECT_EQ(timeline_group_name(layout, 2), "tile 7 cycle 50");
    EXPECT_EQ(layout.lower_bound, 250u);
  }
}

// Two pieces that differ only in their tiles: by fingerprint they are taken
// in order, with the description each goes to its own sender.
TEST_F(Timeline, IdenticalPiecesAreToldApartByTheDescription) {
  ExchangeReport report;
  report.sends = {{.tile = 0, .start_cycle = 10, .words = 1, .direction = 1, .source = 0, .word_index = 1},
                  {.tile = 4, .start_cycle = 10, .words = 1, .direction = 1, .source = 0, .word_index = 1}};
  report.receives = {{.tile = 1,
                      .sender_physical = 0,
                      .receive_cycle = 30,
                      .words = 1,
                      .destination = 0x50000,
                      .end_cycle = 90,
                      .word_index = 1},
                     {.tile = 5,
                      .sender_physical = 128,
                      .receive_cycle = 30,
                      .words = 1,
                      .destination = 0x50000,
                      .end_cycle = 90,
                      .word_index = 1}};
  report.roles = {{.tile = 0, .kind = RoleKind::Send, .begin = 10, .end = 11, .event = 0},
                  {.tile = 4, .kind = RoleKind::Send, .begin = 10, .end = 11, .event = 1},
                  {.tile = 1, .kind = RoleKind::Receive, .begin = 31, .end = 90, .event = 0},
                  {.tile = 5, .kind = RoleKind::Receive, .begin = 31, .end = 90, .event = 1}};
  report.matches = {{.send = 0, .receive = 0, .transfer = std::nullopt},
                    {.send = 1, .receive = 1, .transfer = std::nullopt}};
  ComposedExchange composed;
  const ComposedPiece piece{.start_cycle = 10, .words = 1, .source = 0, .destination = 0x50000, .receive_cycles = {30}};
  // Both transfers hold a copy of the same piece, so nothing in the composed exchange tells "a"
  // from "b" except their order.
  composed.transfers = {{.name = "a", .pieces = {piece}}, {.name = "b", .pieces = {piece}}};
  // Here "a" is sent by tile 4 and "b" by tile 0, the reverse of the order of the sends in the
  // report.
  const std::vector<Transfer> transfers{
      {.name = "a", .sender = 4, .receivers = {5}, .words = 1, .source = 0, .destination = 0x50000, .after = {}},
      {.name = "b", .sender = 0, .receivers = {1}, .words = 1, .source = 0, .destination = 0x50000, .after = {}}};

  // Without the description, the first send simply takes the first piece's name, "a".
  const TimelineLayout by_print = layout_timeline(topology, report, {.composed = &composed});
  EXPECT_EQ(timeline_group_name(by_print, 0), "a");
  EXPECT_EQ(timeline_group_name(by_print, 1), "b");
  const TimelineLayout exact = layout_timeline(topology, report, {.transfers = transfers, .composed = &composed});
  // Group 0 is the send of tile 0, which the description gives to "b", so the names swap.
  EXPECT_EQ(timeline_group_name(exact, 0), "b");
  EXPECT_EQ(timeline_group_name(exact, 1), "a");
}

TEST_F(Timeline, PageCarriesInputTextAsDataOnly) {
  // The added bytes are one that is not valid UTF-8 and one control character, so the writer also
  // meets text it cannot copy as it stands.
  const ComposedExchange composed = small_composed(SCRIPT_NAME, ATTRIBUTE_NAME + "\xFF\x01");
  ExchangeReport report = small_report();
  report.findings[0].message = SCRIPT_NAME;
  const std::string page =
      write_timeline_html(layout_timeline(topology, report, {.title = ATTRIBUTE_NAME, .composed = &composed}));
  // These are the page's own two script elements. A third opening or closing tag would mean that a
  // name or message had been written as markup.
  EXPECT_EQ(count(page, "<script"), 2u);
  EXPECT_EQ(count(page, "</script"), 2u);
  EXPECT_EQ(count(page, "<img"), 0u);
  // In the title the text is escaped as markup, with entities for quotes and angle brackets.
  EXPECT_NE(page.find("<title>&quot;&gt;&lt;img src=x onerror=&quot;document.body.dataset.pwned=&#39;1&#39;&quot;&gt;"
                      "</title>"),
            std::string::npos);
  EXPECT_NE(page.find(R"("\u003c/script\u003e\u003cscript\u003edocument.body.dataset.pwned='1'\u003c/script\u003e")"),
            std::string::npos);
  EXPECT_NE(page.find("<li>tile 7 (physical 194), cycle 50, word 1, unmatched-receive: &lt;/script&gt;&lt;script&gt;"),
            std::string::npos);
}

TEST_F(Timeline, TraceHasOneCompleteEventPerRoleOnItsTilesTrack) {
  const ComposedExchange composed = small_composed("weights", SCRIPT_NAME);
  const TimelineLayout layout = layout_timeline(topology, small_report(), {.composed = &composed});
  const auto trace = nlohmann::json::parse(write_timeline_trace(layout));
  // A multiset keeps equal entries apart, so a role written twice would show up as a difference.
  std::multiset<std::tuple<int, std::string, int, int, std::string>> roles;  // tid, cat, ts, dur, name
  std::set<std::pair<int, std::string>> tracks;
  std::size_t flows = 0;
  std::vector<std::pair<int, int>> findings;
  // The phases sort the events: "X" is a complete event with a duration, "M" metadata such as a
  // track's name, "s" and "f" the two ends of a flow, and "i" an instant. at() throws on a missing
  // key, which fails the test.
  for (const auto& event : trace.at("traceEvents")) {
    const std::string phase = event.at("ph");
    if (phase == "X") {
      roles.emplace(event.at("tid"), event.at("cat"), event.at("ts"), event.at("dur"), event.at("name"));
    } else if (phase == "M" && event.at("name") == "thread_name") {
      tracks.emplace(event.at("tid"), event.at("args").at("name"));
    } else if (phase == "s" || phase == "f") {
      ++flows;
    } else if (phase == "i") {
      findings.emplace_back(event.at("tid"), event.at("ts"));
    }
  }
  // The duration is end less begin: tile 1's receive from 21 to 81 lasts 60. SCRIPT_NAME comes
  // back unchanged, since parsing undoes the escapes.
  EXPECT_EQ(roles, (std::multiset<std::tuple<int, std::string, int, int, std::string>>{
                       {0, "send", 23, 3, "weights"},
                       {1, "receive", 21, 60, "weights"},
                       {2, "receive", 41, 62, "weights"},
                       {2, "send", 200, 4, SCRIPT_NAME},
                       {5, "receive", 231, 69, SCRIPT_NAME},
                       {7, "receive", 51, 59, "tile 7 cycle 50"}}));
  EXPECT_EQ(tracks, (std::set<std::pair<int, std::string>>{{0, "tile 0 (physical 0)"},
                                                           {1, "tile 1 (physical 2)"},
                                                           {2, "tile 2 (physical 64)"},
                                                           {5, "tile 5 (physical 130)"},
                                                           {7, "tile 7 (physical 194)"}}));
  // Three lines with a start and a finish each; small_composed sets no critical chain, so no chain
  // flows are added.
  EXPECT_EQ(flows, 6u);
  EXPECT_EQ(findings, (std::vector<std::pair<int, int>>{{7, 50}}));
}

TEST_F(Timeline, SvgRefusesMoreRolesThanItDraws) {
  ExchangeReport report;
  // The loop runs up to and including the limit, so it makes one role too many.
  for (std::uint32_t i = 0; i <= TIMELINE_SVG_ROLE_LIMIT; ++i) {
    report.roles.push_back({.tile = 0, .kind = RoleKind::Send, .begin = i, .end = i + 1, .event = 0});
  }
  const auto svg = write_timeline(layout_timeline(topology, report, {}), TimelineFormat::Svg);
  ASSERT_FALSE(svg.has_value());
  EXPECT_EQ(svg.error().kind, TimelineErrorKind::TooLarge);
  // With one role fewer the count equals the limit, which must still be drawn.
  report.roles.pop_back();
  EXPECT_TRUE(write_timeline(layout_timeline(topology, report, {}), TimelineFormat::Svg).has_value());
}

// The header says "optimal" where the horizon is proven minimal, and the
// ratio to the bound where it is not.
TEST_F(Timeline, HeaderShowsTheProofOrTheRatio) {
  std::ifstream in(VELQUOR_TEST_DATA "/optima/all-to-all-6.json", std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  const auto transfers = read_exchange(text.str());
  ASSERT_TRUE(transfers.has_value());
  // Effort 0 leaves the horizon at 727 above the bound of 664, a ratio of 727 / 664 = 1.09. The
  // default effort reaches 664, which equals the bound and so is proven optimal.
  for (const std::uint64_t effort : {std::uint64_t{0}, ComposeOptions::DEFAULT_EFFORT}) {
    const auto composed = compose_exchange(topology, *transfers, ComposeOptions{.effort = effort});
    ASSERT_TRUE(composed.has_value());
    // Given the transfers, verify_exchange returns a result to unwrap; value() throws if it holds
    // an error, and the test then fails.
    const ExchangeReport report = verify_exchange(topology, composed->programs, ProgramForm::Whole, *transfers).value();
    const TimelineLayout layout = layout_timeline(topology, report, {.transfers = *transfers, .composed = &*composed});
    const auto trace = write_timeline(layout, TimelineFormat::Trace);
    ASSERT_TRUE(trace.has_value());
    const std::string expected = effort == 0 ? "horizon 727 cycles, lower bound 664 (ratio 1.09)"
                                             : "horizon 664 cycles, lower bound 664, optimal";
    EXPECT_NE(trace->find(expected), std::string::npos) << trace->substr(trace->rfind("otherData"));
  }
}

// The composed exchange's chain is outlined on its own bars, in every
// writer, and the header names what the bound is made of; a composed
// document read back draws the same.
TEST_F(Timeline, ChainIsOutlinedAndTheWitnessNamed) {
  const auto transfers = small_transfers("weights", "relay");
  const auto composed = compose_exchange(topology, transfers);
  ASSERT_TRUE(composed.has_value());
  // Writes the composed exchange and reads it back, so that the second pass of the loop works on
  // what survived the round trip.
  const auto document = read_timeline_source(write_composed_json(*composed));
  ASSERT_TRUE(document.has_value()) << document.error().message;
  for (const bool from_document : {false, true}) {
    SCOPED_TRACE(from_document ? "document" : "description");
    const ComposedExchange& source = from_document ? document->composed : *composed;
    const ExchangeReport report = verify_exchange(topology, source.programs, ProgramForm::Whole);
    const TimelineLayout layout = layout_timeline(topology, report, {.composed = &source});
    // Taken from the original in both passes, so the document's pass also shows that the chain was
    // preserved.
    const std::vector<ChainLink>& chain = composed->critical_chain;
    ASSERT_EQ(layout.chain_bars.size(), chain.size());
    for (std::size_t k = 0; k < chain.size(); ++k) {
      // chain_bars holds bar indices in the order of the chain's links, so position k is compared
      // with link k.
      const TimelineBar& bar = layout.bars[layout.chain_bars[k]];
      EXPECT_EQ(layout.lanes[bar.lane].logical_tile, chain[k].tile);
      EXPECT_EQ(bar.begin, chain[k].begin);
      EXPECT_EQ(bar.kind == RoleKind::Send, chain[k].role == LinkRole::Send);
    }
    std::string why;
    // The page and the SVG contain the sentence escaped, so the expected text goes through the
    // same escaping. The trace is compared with the plain sentence below because it is parsed
    // first.
    detail::append_markup(why, "why: bound from " + witness_sentence(*composed));
    const std::string page = write_timeline(layout, TimelineFormat::Html).value();
    EXPECT_NE(page.find("<p id=\"why\">" + why), std::string::npos);
    const std::string svg = write_timeline(layout, TimelineFormat::Svg).value();
    EXPECT_EQ(count(svg, "<rect class=\"chain\""), chain.size());
    EXPECT_NE(svg.find(why), std::string::npos);
    const auto trace = nlohmann::json::parse(write_timeline(layout, TimelineFormat::Trace).value());
    std::size_t linked = 0;
    std::size_t steps = 0;
    for (const auto& event : trace.at("traceEvents")) {
      // The phase is tested first because at("args") throws on an event without that key.
      if (event.value("ph", "") == "X" && event.at("args").contains("chain_link")) ++linked;
      if (event.value("cat", "") == "chain" && event.value("ph", "") == "f") ++steps;
    }
    EXPECT_EQ(linked, chain.size());
    // A flow joins each pair of neighbouring links, one fewer than the links, so this count needs
    // a chain that is not empty.
    EXPECT_EQ(steps, chain.size() - 1);
    EXPECT_EQ(trace.at("otherData").at("bound_witness"), witness_sentence(*composed));
  }
}

TEST_F(Timeline, ReadsEachKindOfDocument) {
  const auto transfers = small_transfers("weights", "relay");
  const auto composed = compose_exchange(topology, transfers);
  ASSERT_TRUE(composed.has_value());

  const auto description = read_timeline_source(write_exchange(transfers));
  ASSERT_TRUE(description.has_value());
  EXPECT_EQ(description->kind, TimelineSourceKind::Description);
  EXPECT_EQ(description->transfers, transfers);

  const auto document = read_timeline_source(write_composed_json(*composed));
  ASSERT_TRUE(document.has_value()) << document.error().message;
  EXPECT_EQ(document->kind, TimelineSourceKind::Composed);
  EXPECT_EQ(document->composed.programs, composed->programs);
  EXPECT_EQ(document->composed.lower_bound, composed->lower_bound);
  EXPECT_EQ(document->composed.optimal, composed->optimal);
  ASSERT_EQ(document->composed.transfers.size(), 2u);
  EXPECT_EQ(document->composed.transfers[1].name, "relay");
  EXPECT_EQ(document->composed.transfers[1].pieces[0].receive_cycles, composed->transfers[1].pieces[0].receive_cycles);

  // Numbers may be written in several ways: hexadecimal strings with or without "0x", or plain
  // JSON numbers. "0x10" is tile 16, and 1098907651 is 0x41800003.
  const auto rows = read_timeline_source(R"({"command": "p2p", "rows": [
      {"role": "sender", "logical_tile": "0x10", "words": ["41800003", "0x43A00000", 0]},
      {"logical_tile": 17, "physical_tile": null, "words": [1098907651]}]})");
  ASSERT_TRUE(rows.has_value()) << rows.error().message;
  EXPECT_EQ(rows->form, ProgramForm::Rows);
  // A physical tile that is missing and one that is null both become nullopt.
  EXPECT_EQ(rows->programs, (std::vector<TileProgram>{{16, std::nullopt, {0x41800003, 0x43A00000, 0}},
                                                      {17, std::nullopt, {0x41800003}}}));
}

TEST(TimelineText, Encodings) {
  EXPECT_EQ(detail::sha256_base64(""), "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=");
  EXPECT_EQ(detail::sha256_base64("abc"), "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
  // This message is 56 bytes long. With SHA-256's end marker and 8-byte length it no longer fits
  // one 64-byte block, so it exercises padding that spills into a second.
  EXPECT_EQ(detail::sha256_base64("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "JI1qYdIGOLjlwCaTDD5gOaM85Flk/yFn9uzt1BnbBsE=");
  // One, two and three input bytes cover the cases of two, one and no padding characters.
  EXPECT_EQ(detail::base64("f"), "Zg==");
  EXPECT_EQ(detail::base64("fo"), "Zm8=");
  EXPECT_EQ(detail::base64("foo"), "Zm9v");
  std::string varints;
  detail::append_varint(varints, 127);
  detail::append_varint(varints, 300);
  detail::append_varint(varints, 0xFFFFFFFFu);
  // Each byte carries seven bits, lowest first, with the top bit set when more follow. 127 fits in
  // one byte; 300 = 2 * 128 + 44 gives 0xAC (44 + 128) and then 0x02; the 32 bits of 0xFFFFFFFF
  // take five bytes, the last holding the remaining four.
  EXPECT_EQ(varints, std::string("\x7F\xAC\x02\xFF\xFF\xFF\xFF\x0F", 8));
}

TEST(TimelineText, InvalidTextBecomesReplacementCharacters) {
  const std::string replacement = "\xEF\xBF\xBD";
  // Each byte of a malformed sequence yields its own replacement character, so the three-byte
  // surrogate gives three. Control characters are replaced as well, but a tab is kept.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"plain \xC3\xA9 \xF0\x9F\x98\x80\ttab", "plain \xC3\xA9 \xF0\x9F\x98\x80\ttab"},
      {"a\x01z\x7F", "a" + replacement + "z" + replacement},
      {"\xFF", replacement},
      {"\xC3", replacement},                                                        // cut short
      {"\xC0\xAF", replacement + replacement},                                      // overlong
      {"\xED\xA0\x80", replacement + replacement + replacement},                    // surrogate
      {"\xF4\x90\x80\x80", replacement + replacement + replacement + replacement},  // past U+10FFFF
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(input);
    EXPECT_EQ(detail::valid_text(input), expected);
  }
  std::string markup;
  detail::append_markup(markup, "<a href=\"x\">'&'</a>");
  EXPECT_EQ(markup, "&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;");
  EXPECT_EQ(detail::json_string("</script>&\n"), R"("\u003c/script\u003e\u0026\n")");
}

}  // namespace
