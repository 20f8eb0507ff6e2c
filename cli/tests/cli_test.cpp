// End-to-end tests of the `velquor` tool: its words against reference
// vectors, its JSON documents, its exit statuses and its treatment of bad input.

#include "run_tool.hpp"

#include <velquor/velquor.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using json = nlohmann::json;
using Words = std::vector<std::uint32_t>;

// A nine-word row: the given words, then zeros.
Words row(Words words) {
  // Padding to nine words lets the references below be compared directly with the rows the tool
  // prints, which carry zeros after their return instruction. A longer list would be cut to nine.
  words.resize(9, 0);
  return words;
}

// Runs the tool, expects success, and parses its standard output as JSON.
json run_json(std::vector<std::string> arguments) {
  // The format is appended after the subcommand and its arguments, so callers pass only those and
  // must not give a format themselves.
  arguments.emplace_back("--format");
  arguments.emplace_back("json");
  const ToolRun run = run_tool(arguments);
  // EXPECT is used because the ASSERT macros need a function returning void. If the tool failed,
  // parsing its output then throws, which fails the calling test as well.
  EXPECT_EQ(run.status, 0) << run.err;
  // A successful run has to be silent on standard error, so a stray warning or log line fails each
  // test that goes through this helper.
  EXPECT_EQ(run.err, "");
  return json::parse(run.out);
}

// The at() calls throw on a missing key or a row index out of range, so a malformed document ends
// the test with an error instead of undefined behaviour.
Words row_words(const json& document, std::size_t index) {
  return document.at("rows").at(index).at("words").get<Words>();
}

// Reference rows for three words sent from tile 0, to tile 1286 or as a multicast. In the first,
// 0x40A00086 is a delay of 134 (0x86) that takes 135 cycles, and the send after it takes 3, which
// gives the event horizon of 138 checked below. The multicast sender waits with 0x16 = 22 instead,
// so it starts at cycle 23.
const Words P2P_SENDER = row({0x41800003, 0x40A00086, 0x78400001, 0x43A00000});
const Words P2P_RECEIVER = row({0x00000001, 0x41800003, 0x641C0000, 0x64008640, 0x61800000, 0x40A00007, 0x43A00000});
const Words MULTICAST_SENDER = row({0x41800003, 0x40A00016, 0x78400003, 0x43A00000});
const Words MULTICAST_RECEIVER = row({0x41800003, 0x64000000, 0x64008640, 0x61814000, 0x40A00007, 0x43A00000});

TEST(Plans, PointToPointGivesTheReferenceRows) {
  // Row 0 belongs to the sender and row 1 to the receiver. The receiver's horizon of 173 is later
  // than the sender's 138, so the two are checked separately.
  const json document = run_json({"p2p", "0", "1286", "--words", "3"});
  EXPECT_EQ(document.at("command"), "p2p");
  EXPECT_EQ(row_words(document, 0), P2P_SENDER);
  EXPECT_EQ(row_words(document, 1), P2P_RECEIVER);
  EXPECT_EQ(document.at("rows").at(0).at("event_horizon"), 138);
  EXPECT_EQ(document.at("rows").at(1).at("event_horizon"), 173);
  EXPECT_EQ(document.at("rows").at(1).at("physical_tile"), 53);

  // The text form is checked on fragments of the same plan: the heading, then lines with index,
  // word, start cycle, advance and instruction. The send starts at 135 because the delay before it
  // began at 0 and advances by 135.
  const ToolRun text = run_tool({"p2p", "0", "1286", "--words", "3"});
  EXPECT_EQ(text.status, 0);
  EXPECT_NE(text.out.find("sender row: logical tile 0, physical tile 0 (0x000), event horizon 138\n"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("  1  0x40A00086      0      135  delay 134\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("  2  0x78400001    135        3  send count=3 dir=1 addr=0x0\n"), std::string::npos);
  EXPECT_NE(text.out.find("  6  0x43A00000    173        0  ROW_RETURN_INSTRUCTION\n"), std::string::npos);
}

TEST(Plans, MulticastGivesTheReferenceRows) {
  const json document = run_json({"multicast", "0", "--to", "274,1286", "--words", "3"});
  ASSERT_EQ(document.at("rows").size(), 3u);
  // The sender's row comes first, then the receivers' in the order of --to. Tiles 274 and 1286 get
  // identical words here, so the logical tile number is what tells their rows apart.
  EXPECT_EQ(row_words(document, 0), MULTICAST_SENDER);
  EXPECT_EQ(row_words(document, 1), MULTICAST_RECEIVER);
  EXPECT_EQ(row_words(document, 2), MULTICAST_RECEIVER);
  EXPECT_EQ(document.at("receivers"), json({274, 1286}));
  EXPECT_EQ(document.at("rows").at(2).at("logical_tile"), 1286);

  // A range expands in order: every other tile receives one word.
  const json fanout = run_json({"multicast", "0", "--to", "1-1471", "--words", "1"});
  // The 1471 receivers and the sender make 1472 rows. As sender 0 is row 0 and the range counts up
  // from 1, row 1471 must be tile 1471.
  ASSERT_EQ(fanout.at("rows").size(), 1472u);
  EXPECT_EQ(fanout.at("rows").at(1471).at("logical_tile"), 1471);
}

TEST(Topology, MapsLogicalTilesWithRowAndColumnGroup) {
  const json some = run_json({"topology", "46", "1471", "100"});
  // The answers keep the order of the arguments and are not sorted. In these three cases the row
  // is physical / 64 and the column group is (physical % 64) / 4: physical 260 gives row 4,
  // remainder 4 and so group 1; physical 1409 gives row 22, remainder 1 and group 0.
  EXPECT_EQ(some.at("tiles"), json::parse(R"([
    {"logical":46,"physical":1409,"row":22,"column_group":0},
    {"logical":1471,"physical":63,"row":0,"column_group":15},
    {"logical":100,"physical":260,"row":4,"column_group":1}])"));
  // Without arguments the command lists the whole board.
  EXPECT_EQ(run_json({"topology"}).at("tiles").size(), 1472u);
}

TEST(Disasm, ListsKindAdvanceAndStartCycle) {
  // The input mixes spaces, a line break and a tab, since any white space may separate words. Each
  // cycle is the sum of the advances above it: 135 after the delay, then 135 + 4084 = 4219. The
  // last word matches no known instruction, so it is shown as raw data and still counts one cycle,
  // which makes the horizon 4220.
  const ToolRun run = run_tool({"disasm"}, "0x41800003 0x40A00086\n0x766FC001\t0x43A00000 0x70100000\n");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "  #  word        cycle  advance  instruction\n"
            "  0  0x41800003      0        0  ROW_ENTRY_INSTRUCTION\n"
            "  1  0x40A00086      0      135  delay 134\n"
            "  2  0x766FC001    135     4084  send_off count=4084 dir=1 addr=0x0\n"
            "  3  0x43A00000   4219        0  ROW_RETURN_INSTRUCTION\n"
            "  4  0x70100000   4219        1  .word 0x70100000\n"
            "event horizon 4220\n");

  // Words can come as arguments too, with or without 0x. No return instruction is needed for a
  // horizon: 135 + 3 = 138. The document gives the word as a decimal number, 2017460225 being
  // 0x78400001, and the count as the encoded field, so 2 stands for three words.
  const json document = run_json({"disasm", "0x40A00086", "78400001"});
  EXPECT_EQ(document.at("event_horizon"), 138);
  EXPECT_EQ(document.at("instructions").at(1), json::parse(R"({"index":1,"word":2017460225,"kind":"send",
    "text":"send count=3 dir=1 addr=0x0","operands":{"count_minus_one":2,"direction":1,"base_word":0},
    "advance":3,"cycle":135})"));
}

// Every word the planners produce for a few transfers, fed back through the
// disassembler: each decodes to operands that the encoders turn back into it.
TEST(Disasm, RoundTripsEveryWordOfSeveralPlans) {
  Words words;
  // The transfers differ in direction, length, number of receivers and start offset, so that the
  // rows hold more than one kind of delay and send. 4148 words is the most that one transfer
  // moves.
  for (const std::vector<std::string>& plan : std::vector<std::vector<std::string>>{
           {"p2p", "0", "1286", "--words", "3"},
           {"p2p", "32", "0", "--words", "4148"},
           {"p2p", "780", "0", "--words", "5"},
           {"multicast", "736", "--to", "100,900", "--words", "52"},
           {"multicast", "0", "--to", "274", "--words", "65", "--offset", "7"},
       }) {
    const json document = run_json(plan);
    for (const json& r : document.at("rows")) {
      // The rows are joined into one flat list; its order is what later matches listing entry i to
      // words[i].
      for (const std::uint32_t word : r.at("words").get<Words>()) words.push_back(word);
    }
  }
  std::string input;
  for (const std::uint32_t word : words) input += std::to_string(word) + "\n";
  // Decimal words, as JSON gives them.
  const ToolRun run = run_tool({"disasm", "--decimal", "--format", "json"}, input);
  ASSERT_EQ(run.status, 0) << run.err;
  const json listing = json::parse(run.out).at("instructions");
  // The loop indexes both lists by the same i, so a difference in length must stop the test here.
  ASSERT_EQ(listing.size(), words.size());
  using velquor::InstructionKind;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const json& entry = listing.at(i);
    const json& o = entry.at("operands");
    const std::string kind = entry.at("kind");
    std::uint32_t rebuilt = 0;
    // Each branch passes the listed operands to the library's encoder for that kind. The count
    // operand is already the count minus one, the form the encoders take, so it must not be
    // adjusted. A row's return instruction goes through the "br" branch.
    if (kind == "send") {
      rebuilt = velquor::encode_send(o.at("count_minus_one"), o.at("direction"), o.at("base_word")).value();
    } else if (kind == "send_off") {
      rebuilt = velquor::send_off(o.at("count_minus_one"), o.at("direction"), o.at("base_word"));
    } else if (kind == "delay") {
      rebuilt = velquor::delay(o.at("cycles"));
    } else if (kind == "delay_pic") {
      rebuilt = velquor::delay_pic(o.at("a"), o.at("b"), o.at("c"));
    } else if (kind == "delay_xpic") {
      rebuilt = velquor::delay_xpic(o.at("a"), o.at("b"), o.at("c"));
    } else if (kind == "br") {
      rebuilt = velquor::br_m(o.at("reg"));
    } else if (kind == "row_entry") {
      rebuilt = velquor::ROW_ENTRY_INSTRUCTION;
    } else {
      // Only the patch index of a point-to-point receiver and the zero
      // padding after a row's return are data.
      EXPECT_EQ(kind, "data");
      // The patch index here is 1 and the padding is 0. A larger word listed as data would mean
      // that the disassembler failed to recognise an instruction, so the fallback must not simply
      // accept whatever it gets.
      EXPECT_LE(words[i], 1u);
      rebuilt = words[i];
    }
    EXPECT_EQ(rebuilt, words[i]) << "word " << i << ": " << entry.dump();
    // The advance decides the start cycle of later lines, so it is held to the library's own
    // figure for the same word.
    EXPECT_EQ(entry.at("advance"), velquor::instruction_advance(words[i]));
  }
}

// One command with the program and packet it must produce. packet_address is where the first
// packet word goes; the others follow at steps of 4 bytes.
struct HostCase {
  std::vector<std::string> arguments;
  Words instructions;
  std::uint32_t packet_address;
  Words packet_words;
};

TEST(HostPrograms, AssembleAndWrapTheReferencePrograms) {
  // Incomplete on purpose: the cases add the tile and the packet address, which differ between
  // them.
  const std::vector<std::string> host_to_tile{"host-to-tile", "--tile-address", "0x50120", "--host-offset",
                                              "0x40",         "--bytes",        "0x40"};
  const std::vector<std::string> tile_to_host{
      "tile-to-host", "--tile",           "0x104",   "--tile-address",    "0x50120", "--host-offset", "0x40", "--bytes",
      "0x40",         "--packet-address", "0x50160", "--command-address", "0x50180"};
  // Takes the base by value, so the lists shared by several cases stay unchanged.
  const auto with = [](std::vector<std::string> base, std::vector<std::string> more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
  };
  // A wrap puts words before and after the plain program and moves its return, 0x43A00000, to the
  // very end. The send words show their address: 8 bytes more add 0x10, so 0x782A02C3, 0x782A02D3
  // and 0x782A02E3 read 0x50160, 0x50168 and 0x50170. In the combined wrap the request send from
  // 0x50160 therefore stands directly after the two set-up words and before the packet's own send
  // from 0x50168.
  const HostCase cases[] = {
      {{"xreq", "--tile", "0x104", "--packet-address", "0x50120"}, {0x782A0243, 0x43A00000}, 0x50120, {0x100, 0}},
      {{"xreq", "--tile", "0x104", "--packet-address", "0x50120", "--wrap", "xreq"},
       {0x19800604, 0x438080A0, 0x4180000F, 0x782A0243, 0x41800007, 0x19800640, 0x438080A0, 0x43A00000},
       0x50120,
       {0x100, 0}},
      {tile_to_host,
       {0x19800001, 0x438080A6, 0x782A02C3, 0x79EA0243, 0x40A00001, 0x782A02D3, 0x41800000, 0x43A00000},
       0x50160,
       {0xA0820000, 0x00000011, 0xCC82020C, 0x00000000}},
      {with(tile_to_host, {"--wrap", "target"}),
       {0x19800604, 0x438080A0, 0x41800007, 0x19800001, 0x438080A6, 0x782A02C3, 0x79EA0243, 0x40A00001, 0x782A02D3,
        0x41800000, 0x41800007, 0x19800640, 0x438080A0, 0x43A00000},
       0x50160,
       {0xA0820000, 0x00000011, 0xCC82020C, 0x00000000}},
      {with(host_to_tile, {"--tile", "0x104", "--packet-address", "0x50170"}),
       {0x19800010, 0x438080A6, 0x782A02E3, 0x41800000, 0x43A00000},
       0x50170,
       {0xEC820209, 0x00000011}},
      {with(host_to_tile,
            {"--tile", "0", "--packet-address", "0x50168", "--wrap", "combined", "--xreq-address", "0x50160"}),
       {0x19800600, 0x438080A0, 0x4180000F, 0x19800010, 0x438080A6, 0x782A02C3, 0x782A02D3, 0x41800000, 0x41800007,
        0x19800640, 0x438080A0, 0x43A00000},
       0x50168,
       {0xEC000209, 0x00000011}},
      {{"command-read", "--packet-address", "0x50160", "--destination-address", "0x50180", "--host-offset", "0x1000"},
       {0x19800600, 0x438080A0, 0x4180000F, 0x19800001, 0x438080A6, 0x782A02C3, 0x782A02D3, 0x41800000, 0x41800007,
        0x19800640, 0x438080A0, 0x41800003, 0x40A00048, 0x780A0303, 0x43A00000},
       0x50160,
       {0x00000001, 0x00000000, 0xCC00020C, 0x00004001}},
  };
  for (const HostCase& c : cases) {
    const json document = run_json(c.arguments);
    EXPECT_EQ(document.at("instructions").at("words").get<Words>(), c.instructions) << c.arguments.front();
    // The lengths must agree before the loop uses one index for both.
    ASSERT_EQ(document.at("packet_words").size(), c.packet_words.size());
    for (std::size_t i = 0; i < c.packet_words.size(); ++i) {
      // The whole object is compared, so an unexpected extra key fails as well. For a packet at
      // 0x50160 the addresses run 0x50160, 0x50164, 0x50168 and 0x5016C.
      EXPECT_EQ(document.at("packet_words").at(i),
                json({{"address", c.packet_address + 4 * i}, {"word", c.packet_words[i]}}));
    }
  }

  const ToolRun text = run_tool({"xreq", "--tile", "0x104", "--packet-address", "0x50120"});
  EXPECT_EQ(text.status, 0);
  // The text form names the tile that the request is for, 4, which is not the 0x104 given on the
  // command line.
  EXPECT_NE(text.out.find("request tile 4 (0x004)"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("  0  0x782A0243      0        2  send count=2 dir=3 addr=0x50120\n"), std::string::npos);
  EXPECT_NE(text.out.find("  0x00050120  0x00000100\n  0x00050124  0x00000000\n"), std::string::npos) << text.out;
}

TEST(Batch, AnswersEveryLineInOrderAndReportsBadOnes) {
  // Good and bad requests alternate, so an error must not disturb the answers after it. The
  // position in this list plus one is the line number in an error response. The run of 100000
  // brackets checks that very deep nesting is refused with an ordinary error and does not exhaust
  // the stack.
  const std::vector<std::string> lines{
      R"({"command":"p2p","sender":0,"receiver":1286,"words":3})",
      R"({"command":"p2p","sender":0,)",
      R"({"command":"multicast","sender":"0x0","to":[274,"1286"],"words":3})",
      std::string(100000, '['),
      R"({"command":"p2p","sender":0,"receiver":1,"words":0})",
      R"({"command":"p2p","sender":0,"receiver":1,"words":3,"colour":"red"})",
      R"({"command":"p2p","sender":0,"receiver":1,"words":3,"words":4})",
      R"({"command":"topology","tiles":["010"]})",
      R"({"command":"xreq","tile":"0x104","packet_address":"0x50120","wrap":"xreq"})",
  };
  std::string input;
  for (const std::string& line : lines) input += line + "\n";
  const ToolRun run = run_tool({"batch"}, input);
  EXPECT_EQ(run.status, 2);
  // On threads, blocks of lines give the same bytes in the same order.
  std::string many;
  // Forty copies of nine lines make 360, enough to spread over three threads. The bracket line
  // becomes a blank one, which keeps the input small and still counts as a line, so later line
  // numbers do not move.
  for (int copy = 0; copy < 40; ++copy) {
    for (const std::string& line : lines) many += line.size() < 1000 ? line + "\n" : "\n";
  }
  const ToolRun alone = run_tool({"batch"}, many);
  const ToolRun crew = run_tool({"batch", "--jobs", "3"}, many);
  // The run without --jobs is the reference: threads may change neither the bytes nor their order
  // nor the exit status.
  EXPECT_EQ(crew.status, alone.status);
  EXPECT_EQ(crew.out, alone.out);
  std::vector<json> responses;
  std::size_t start = 0;
  // Cuts the output at its line breaks. The step moves start past the break just found before
  // searching again, so each piece is one response without its newline; text after the last
  // newline would be left out and missed by the count below.
  for (std::size_t end = run.out.find('\n'); end != std::string::npos; end = run.out.find('\n', start = end + 1)) {
    responses.push_back(json::parse(run.out.substr(start, end - start)));
  }
  ASSERT_EQ(responses.size(), 9u) << run.out;
  EXPECT_EQ(row_words(responses[0], 0), P2P_SENDER);
  EXPECT_EQ(responses[1].at("line"), 2);
  EXPECT_EQ(responses[1].at("status"), 2);
  // Numbers may be JSON numbers or strings, decimal or hexadecimal, even mixed in one list. Row 2
  // belongs to the receiver written as "1286".
  EXPECT_EQ(row_words(responses[2], 2), MULTICAST_RECEIVER);
  EXPECT_EQ(responses[3].at("status"), 2);
  // The request is well formed and the planner refuses its value, so it has status 1 and not 2,
  // and the explanation comes separately under "detail".
  EXPECT_EQ(responses[4], json::parse(R"j({"line":5,"status":1,"error":"Count(0)",
    "detail":"words 0 is outside 1 to 4148, the words one transfer moves"})j"));
  EXPECT_EQ(responses[5].at("status"), 2);
  // A plain nlohmann parse keeps the last of two equal keys without a word, so the repetition has
  // to be caught while the line is being parsed.
  EXPECT_EQ(responses[6], json::parse(R"({"line":7,"status":2,"error":"key 'words' given twice"})"));
  // "010" means ten, not octal eight.
  EXPECT_EQ(responses[7].at("tiles").at(0).at("logical"), 10);
  EXPECT_EQ(responses[8].at("instructions").at("words"),
            json({0x19800604, 0x438080A0, 0x4180000F, 0x782A0243, 0x41800007, 0x19800640, 0x438080A0, 0x43A00000}));
}

// The debug text first, then which argument failed and what is allowed.
TEST(Errors, RejectedPlanPrintsTheLibraryErrorThenWhatFailedAndExitsOne) {
  // Lacks only the packet address, which the cases add with a value that is refused.
  const std::vector<std::string> host_to_tile{
      "host-to-tile", "--tile", "0", "--tile-address", "0x50120", "--host-offset", "0x40", "--bytes", "0x40"};
  const auto with = [](std::vector<std::string> base, std::vector<std::string> more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
  };
  // Many figures can be traced. Offset 4073 added to the usual start at 23 gives cycle 4096, one
  // too late. A host offset of 0xFDC leaves 0x24 bytes to the end of its 4096-byte page, so the
  // second chunk starts at 0x50000 + 0x24 = 0x50024, no multiple of 32. Tile 1792 is in row 1792 /
  // 64 = 28. The address 0xFFFF8 + 8 is 0x100000, just past the readable range.
  const struct {
    std::vector<std::string> arguments;
    std::string error;
  } cases[] = {
      {{"p2p", "0", "1", "--words", "0"}, "Count(0): --words 0 is outside 1 to 4148, the words one transfer moves"},
      {{"p2p", "5", "5", "--words", "3"},
       "DuplicateTile: sender and receiver are both tile 5; a point-to-point transfer needs two tiles"},
      {{"p2p", "0", "1472", "--words", "3"}, "Tile(1472): receiver 1472 is not a tile: the board has tiles 0 to 1471"},
      {{"topology", "1472"}, "Tile(1472): tiles names tile 1472, and the board has tiles 0 to 1471"},
      {{"multicast", "0", "--to", "1-1472", "--words", "3"},
       "ReceiverSet: --to names tile 1472, and the board has tiles 0 to 1471"},
      {{"multicast", "0", "--to", "5,5", "--words", "3"}, "ReceiverSet: tile 5 appears twice in --to"},
      {{"multicast", "0", "--to", "0,5", "--words", "3"}, "ReceiverSet: the sender 0 is also in --to"},
      {{"multicast", "0", "--to", "274", "--words", "1", "--offset", "4073"},
       "Schedule(\"multicast start cycle\"): --offset 4073 puts the start at cycle 4096, and a multicast starts by "
       "cycle 4095 (without --offset at cycle 23)"},
      {{"multicast", "780", "--to", "0", "--words", "1", "--offset", "3984"},
       "Schedule(\"multicast receive cycle\"): --offset 3984 makes tile 0 receive at cycle 4096, past cycle 4095"},
      {with(host_to_tile, {"--packet-address", "0x50164"}),
       "HostPacket: --packet-address 0x50164 is not a multiple of 8: the packet area holds two-word records"},
      {{"host-to-tile", "--tile", "0", "--tile-address", "0x10", "--host-offset", "0x40", "--bytes", "0x40",
        "--packet-address", "0x50160"},
       "HostPacket: --tile-address 0x10 is not a multiple of 32: host-to-tile packets land on the 32-byte units of "
       "the exchange window"},
      {{"host-to-tile", "--tile", "0", "--tile-address", "0x50120", "--host-offset", "0x40", "--bytes", "0",
        "--packet-address", "0x50160"},
       "HostPacket: --bytes 0 moves nothing: a transfer needs at least one 4-byte word"},
      {{"host-to-tile", "--tile", "0xFFFF", "--tile-address", "0x50120", "--host-offset", "0x40", "--bytes", "0x40",
        "--packet-address", "0x50160"},
       "HostPacket: --tile 65535 is above 4095 (0xFFF): host packets route physical tiles of 12 bits"},
      {{"host-to-tile", "--tile", "0", "--tile-address", "0x50000", "--host-offset", "0xFDC", "--bytes", "100",
        "--packet-address", "0x50160"},
       "HostPacket: chunk 1 of the transfer starts at tile address 0x50024, which is not a multiple of 32: "
       "host-to-tile packets land on the 32-byte units of the exchange window (the chunk before it ends at a "
       "4096-byte host page)"},
      {{"xreq", "--tile", "0x104", "--packet-address", "0x50121"},
       "HostPacket: --packet-address 0x50121 is not a multiple of 8: the packet area holds two-word records"},
      {{"xreq", "--tile", "0x700", "--packet-address", "0x50120"},
       "HostPacket: --tile 1792 lies in row 28, and the request bitmap has positions for rows 0 to 27 only"},
      {{"tile-to-host", "--tile", "2", "--tile-address", "0x50120", "--host-offset", "0x40", "--bytes", "0x40",
        "--packet-address", "0x50160", "--command-address", "0x54000"},
       "HostPacket: --command-address 0x54000 lies past the host-to-tile exchange window, 0x50000 to 0x53FFF"},
      {{"command-read", "--packet-address", "0x50160", "--destination-address", "0x50180", "--host-offset", "0x1002"},
       "HostPacket: --host-offset 0x1002 with 4 bytes fits no packet size class: a short packet carries 4 to 60 bytes "
       "from a multiple of 4, a long one 64 to 1024 bytes in 64-byte units from a multiple of 64"},
      {{"command-read", "--packet-address", "0xFFFF8", "--destination-address", "0x50180", "--host-offset", "0"},
       "Schedule(\"send instruction operand\"): the request header at --packet-address + 8 = 0x100000 is past the "
       "bytes a send can read, 0x0 to 0xFFFFF"},
      {with(host_to_tile, {"--packet-address", "0x50168", "--wrap", "combined", "--xreq-address", "0x50164"}),
       "Schedule(\"local host operation prefix\"): --xreq-address 0x50164 is not a multiple of 8"},
      {{"xreq", "--tile", "0x104", "--packet-address", "0x50120", "--wrap", "combined", "--xreq-address", "0x50160"},
       "Schedule(\"local host operation prefix\"): --wrap combined puts the request send after a target program's "
       "two set-up words, and the xreq program has none; wrap it with xreq"},
  };
  for (const auto& c : cases) {
    const ToolRun run = run_tool(c.arguments);
    EXPECT_EQ(run.status, 1) << c.error;
    // The whole of standard error is compared, so a usage hint or a second line would fail; such
    // hints belong to usage errors.
    EXPECT_EQ(run.err, "error: " + c.error + "\n");
    // A refused plan must leave nothing on standard output that a script could take for a partial
    // result.
    EXPECT_EQ(run.out, "");
  }
}

TEST(Errors, UsageErrorsExitTwoWithReasonAndHint) {
  // These are refused while the arguments are read, hence status 2. Tile 65536 fails here because
  // it exceeds the option's range, whereas 1472 in the test above passes this stage and is refused
  // with status 1. A number too long for any integer type is still reported as out of range, not
  // as no number. A reason ending in a newline fixes the end of the message; the others are only a
  // part of it.
  const struct {
    std::vector<std::string> arguments;
    const char* reason;
  } cases[] = {
      {{"p2p", "0", "1", "--words", "4294967296"}, "error: --words: '4294967296' is out of range (0 to 4294967295)\n"},
      {{"p2p", "65536", "1", "--words", "3"}, "error: sender: '65536' is out of range (0 to 65535)\n"},
      {{"p2p", "0", "1", "--words", "3x"}, "error: --words: '3x' is not a number"},
      {{"p2p", "0", "1", "--words", "0x"}, "error: --words: '0x' is not a number"},
      {{"p2p", "0", "1", "--words", "+3"}, "error: --words: '+3' is not a number"},
      {{"p2p", "0", "1", "--words", "99999999999999999999999"}, "is out of range"},
      {{"p2p", "0", "1"}, "error: --words is required"},
      {{"p2p", "0", "1", "--words", "3", "--colour", "red"}, "error: unknown option '--colour'\n"},
      {{"multicast", "0", "--to", "9-3", "--words", "3"}, "error: --to: \"9-3\" is not an upward range\n"},
      {{"disasm", "0x1FFFFFFFF"}, "error: words: '0x1FFFFFFFF' does not fit 32 bits"},
      {{"frobnicate"}, "error: unknown command 'frobnicate'\n"},
      {{"xreq", "--tile", "0x10000", "--packet-address", "0"}, "error: --tile: '0x10000' is out of range (0 to 65535)"},
      {{"xreq", "--tile", "1", "--packet-address", "0", "--wrap", "combined"},
       "error: --wrap combined needs --xreq-address"},
      {{"xreq", "--tile", "1", "--packet-address", "0", "--xreq-address", "8"},
       "error: --xreq-address goes only with --wrap combined"},
      {{"xreq", "--tile", "1", "--packet-address", "0", "--wrap", "sideways"},
       "error: --wrap: 'sideways' is not one of target, xreq, combined"},
      {{"command-read", "--packet-address", "0", "--destination-address", "0x50180", "--host-offset", "0", "--tile",
        "0"},
       "error: unknown option '--tile'\n"},
      {{"p2p", "0", "1", "--words", "3", "--format", "xml"}, "error: --format"},
  };
  for (const auto& c : cases) {
    const ToolRun run = run_tool(c.arguments);
    EXPECT_EQ(run.status, 2) << c.reason;
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(run.err.rfind("error: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    // An unknown command has no usage of its own, so its hint points to the general help. In the
    // other cases the first argument is the command, and the hint names it.
    const std::string hint = c.arguments.front() == "frobnicate" ? "run 'velquor --help' for the commands\n"
                                                                  : "run 'velquor " + c.arguments.front() +
                                                                        " --help' for its usage\n";
    // What follows the first line must be exactly the hint, so an error takes two lines and no
    // more.
    EXPECT_EQ(run.err.substr(run.err.find('\n') + 1), hint);
    EXPECT_EQ(run.out, "");
  }
  // Words on standard input are counted from 0 in messages: the valid 0x40A00086 is word 0, and
  // "nonsense" is word 1.
  const ToolRun bad_input = run_tool({"disasm"}, "0x40A00086 nonsense");
  EXPECT_EQ(bad_input.status, 2);
  EXPECT_EQ(bad_input.err.rfind("error: standard input, word 1: 'nonsense' is not a hexadecimal word", 0), 0u)
      << bad_input.err;
}

// A word that is no command or option is named, with the nearest one when
// it is close; help is a command of its own.
TEST(Errors, UnknownCommandsAndOptionsAreNamedWithTheNearest) {
  // The suggestions cover swapped, missing and surplus letters as well as wrong case. An option
  // written with = is named without its value. With no arguments at all there is nothing to
  // compare, so no suggestion is expected.
  const struct {
    std::vector<std::string> arguments;
    const char* first_line;
  } cases[] = {
      {{"pp2", "0", "1286", "--words", "3"}, "error: unknown command 'pp2'; did you mean 'p2p'?\n"},
      {{"P2P", "0", "1286", "--words", "3"}, "error: unknown command 'P2P'; did you mean 'p2p'?\n"},
      {{"Multicast", "0", "--to", "1", "--words", "3"},
       "error: unknown command 'Multicast'; did you mean 'multicast'?\n"},
      {{"--format", "json", "bach"}, "error: unknown command 'bach'; did you mean 'batch'?\n"},
      {{"help", "p2"}, "error: unknown command 'p2'; did you mean 'p2p'?\n"},
      {{"p2p", "0", "1286", "--word", "3"}, "error: unknown option '--word'; did you mean '--words'?\n"},
      {{"p2p", "0", "1286", "--words", "3", "--fromat=json"},
       "error: unknown option '--fromat'; did you mean '--format'?\n"},
      {{"disasm", "--decimals", "1"}, "error: unknown option '--decimals'; did you mean '--decimal'?\n"},
      {{}, "error: a command is required\n"},
  };
  for (const auto& c : cases) {
    const ToolRun run = run_tool(c.arguments);
    EXPECT_EQ(run.status, 2) << c.first_line;
    // The newline is part of the comparison, so nothing may follow the suggestion on its line.
    EXPECT_EQ(run.err.substr(0, run.err.find('\n') + 1), c.first_line);
    EXPECT_EQ(run.err.find("Usage:"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("--help' for "), std::string::npos) << run.err;
    // One line for the error and one for the hint; the full usage text would bury the suggestion.
    EXPECT_EQ(std::ranges::count(run.err, '\n'), 2) << run.err;
  }

  // Help that was asked for is a success and goes to standard output, unlike the hints above.
  const ToolRun help = run_tool({"help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: velquor [OPTIONS] SUBCOMMAND"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("  3  the output could not be written"), std::string::npos) << help.out;
  // Both ways of asking must give the command's own page, including options such as --format and
  // --log-level that are also accepted before the command.
  for (const ToolRun& p2p : {run_tool({"help", "p2p"}), run_tool({"p2p", "--help"})}) {
    EXPECT_EQ(p2p.status, 0);
    EXPECT_NE(p2p.out.find("Usage: velquor p2p [OPTIONS] sender receiver"), std::string::npos) << p2p.out;
    EXPECT_NE(p2p.out.find("--format text|json"), std::string::npos) << p2p.out;
    EXPECT_NE(p2p.out.find("--log-level LEVEL"), std::string::npos) << p2p.out;
  }
}

// Words are pasted as the listings print them: hexadecimal, 0x optional.
TEST(Disasm, ReadsWordsAsHexUnlessDecimal) {
  // A plain list without the zero padding of the helper of the same name, because the listing has
  // just these three words.
  const Words row{0x41800003, 0x64008640, 0x00000001};
  // Arguments, standard input and decimal reading must lead to the same words: 1098907651 is
  // 0x41800003. An 0x prefix means hexadecimal even with --decimal, and leading zeros may be left
  // out, so 1 equals 00000001.
  for (const ToolRun& run : {run_tool({"disasm", "41800003", "64008640", "00000001", "--format", "json"}),
                             run_tool({"disasm", "--format", "json"}, "41800003 0x64008640\n1\n"),
                             run_tool({"disasm", "--decimal", "1098907651", "0x64008640", "1", "--format", "json"})}) {
    ASSERT_EQ(run.status, 0) << run.err;
    const json listing = json::parse(run.out).at("instructions");
    ASSERT_EQ(listing.size(), row.size());
    for (std::size_t i = 0; i < row.size(); ++i) EXPECT_EQ(listing.at(i).at("word"), row[i]);
  }
  // 123456789 would fit 32 bits as a decimal number, but read as nine hexadecimal digits it does
  // not. With --decimal it is the trailing A that is refused. A bare 0x has no digits and is no
  // word.
  const struct {
    std::vector<std::string> arguments;
    std::string input;
    const char* reason;
  } bad[] = {
      {{"disasm", "4180000G"}, "", "error: words: '4180000G' is not a hexadecimal word"},
      {{"disasm", "123456789"}, "", "error: words: '123456789' does not fit 32 bits"},
      {{"disasm", "--decimal", "41800003A"}, "", "error: words: '41800003A' is not a number"},
      {{"disasm"}, "41800003 0x", "error: standard input, word 1: '0x' is not a hexadecimal word"},
  };
  for (const auto& c : bad) {
    const ToolRun run = run_tool(c.arguments, c.input);
    EXPECT_EQ(run.status, 2) << c.reason;
    EXPECT_EQ(run.err.rfind(c.reason, 0), 0u) << run.err;
  }
}

TEST(Batch, SkipsBlankLinesAndReadsItsOwnResponses) {
  // Uses "receivers", the key that responses carry, where the other batch test uses "to"; both
  // name the same argument.
  const std::string multicast = R"({"command":"multicast","sender":0,"receivers":[274,1286],"words":3})";
  const ToolRun first = run_tool({"batch"}, multicast + "\n\n  \t\n");
  ASSERT_EQ(first.status, 0) << first.out;
  // Parsing the whole output as one document also shows that the empty line and the one of spaces
  // and a tab got no answer, since a second document would make the parse throw.
  const json response = json::parse(first.out);
  EXPECT_EQ(row_words(response, 1), MULTICAST_RECEIVER);

  // A response, less what it computed, is a request again.
  json again = response;
  // Only the computed rows are removed. The keys that stay must all be accepted as request keys,
  // or the round trip fails on an unknown one.
  again.erase("rows");
  const std::vector<std::string> lines{
      "",
      again.dump(),
      R"({"command":"disasm","words":["43A00000",1134559232,"0x43a00000"]})",
      R"({"command":"disasm","words":[1098907651],"decimal":true})",
      "nul",
      R"({"command":"multicast","sender":0,"to":[5],"receivers":[5],"words":3})",
      R"({"command":"multicast","sender":0,"to":[5,5],"words":3})",
  };
  std::string input;
  for (const std::string& line : lines) input += line + "\n";
  const ToolRun run = run_tool({"batch"}, input);
  EXPECT_EQ(run.status, 2);
  std::vector<json> out;
  std::size_t start = 0;
  for (std::size_t end = run.out.find('\n'); end != std::string::npos; end = run.out.find('\n', start = end + 1)) {
    out.push_back(json::parse(run.out.substr(start, end - start)));
  }
  ASSERT_EQ(out.size(), 6u) << run.out;
  EXPECT_EQ(out[0], response);
  // The three spellings, bare hexadecimal, JSON number and prefixed string, are one word:
  // 1134559232 is 0x43A00000. A JSON number is taken by its value even though strings are read as
  // hexadecimal.
  for (const json& word : out[1].at("instructions")) EXPECT_EQ(word.at("word"), 0x43A00000);
  EXPECT_EQ(out[2].at("instructions").at(0).at("word"), 0x41800003);
  // The literal breaks off after three characters, so the error is placed at column 4, one past
  // the end.
  EXPECT_EQ(out[3], json::parse(R"({"line":5,"status":2,"error":"not JSON: invalid literal at column 4"})"));
  // Giving both keys is refused even when their lists agree, so neither has to take precedence.
  EXPECT_EQ(out[4], json::parse(R"({"line":6,"status":2,
    "error":"keys 'receivers' and 'to' name one argument: give one of them"})"));
  // The message speaks of "receivers" although this request wrote "to".
  EXPECT_EQ(out[5], json::parse(R"({"line":7,"status":1,"error":"ReceiverSet",
    "detail":"tile 5 appears twice in receivers"})"));
}

TEST(Tool, OutputThatCannotBeWrittenExitsThree) {
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {"p2p", "0", "1286", "--words", "3"},
           {"topology", "--format", "json"},
           {"batch"},
       }) {
    // On Linux, opening /dev/full succeeds and writing to it fails as on a full disk. Short output
    // may sit in a buffer until it is flushed, so the tool has to check the flush as well as the
    // writes. The request on standard input is there for the batch case.
    const ToolRun run = run_tool(arguments,
                                 R"({"command":"topology"})"
                                 "\n",
                                 {}, "/dev/full");
    EXPECT_EQ(run.status, 3) << arguments.front();
    EXPECT_NE(run.err.find("cannot write"), std::string::npos) << run.err;
  }
}

// A reader that goes away (`velquor ... | head`) ends every command that
// writes to standard output quietly, by the signal, as it ends other tools.
TEST(Tool, ClosedPipeEndsQuietly) {
  // One small valid transfer, enough for the commands that read a description to reach the point
  // of writing.
  const std::string description =
      R"({"transfers": [{"sender": 0, "receivers": [1286], "words": 3, "source": 0, "destination": "0x50000"}]})";
  // The verify case needs finished rows as its input, so they are made here by a normal run.
  const std::string rows = run_tool({"multicast", "0", "--to", "1", "--words", "3", "--format", "json"}).out;
  const struct {
    std::vector<std::string> arguments;
    std::string input;
  } cases[] = {
      {{"p2p", "0", "1286", "--words", "3"}, ""},
      {{"topology", "--format", "json"}, ""},
      {{"disasm", "41800003", "43A00000"}, ""},
      {{"batch"}, R"({"command":"topology"})" "\n"},
      {{"compose"}, description},
      {{"compose", "--format", "json"}, description},
      {{"verify"}, rows},
      {{"timeline", "-o", "-"}, description},
      {{"help"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    const ToolRun run = run_tool(c.arguments, c.input, {}, CLOSED_PIPE);
    // The process must die by the signal itself and not turn the failed write into exit status 3,
    // as it does for a full device. That holds only while SIGPIPE keeps its default action in the
    // tool.
    EXPECT_EQ(run.signal, SIGPIPE);
    EXPECT_EQ(run.err, "");
  }
}

TEST(Numbers, LeadingZeroIsDecimalAndHexIsAccepted) {
  // Read as octal, 010 would be eight. Both cases of the hexadecimal prefix count, and the long
  // row of zeros shows that overflow is judged by the value and not by the number of digits.
  for (const char* ten : {"10", "010", "0x0A", "0XA", "0000000000000000000000010"}) {
    EXPECT_EQ(run_json({"p2p", "0", "1", "--words", ten}).at("words"), 10) << ten;
  }
}

TEST(Tool, HelpVersionAndLogging) {
  const ToolRun help = run_tool({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: velquor"), std::string::npos);
  const ToolRun version = run_tool({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_FALSE(version.out.empty());

  // A log message of the library, used as a marker: it must be absent by default and appear once
  // debug logging is turned on.
  const char* event = "assembled point-to-point exchange";
  const ToolRun quiet = run_tool({"p2p", "0", "1286", "--words", "3", "--format", "json"});
  EXPECT_EQ(quiet.err.find(event), std::string::npos);
  // The level can be set by the option or by the SPDLOG_LEVEL variable, here for the logger named
  // velquor alone.
  for (const ToolRun& run :
       {run_tool({"--log-level", "debug", "p2p", "0", "1286", "--words", "3", "--format", "json"}),
        run_tool({"p2p", "0", "1286", "--words", "3", "--format", "json"}, "", {"SPDLOG_LEVEL=velquor=debug"})}) {
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.err.find(event), std::string::npos) << run.err;
    // Log lines go to standard error, so standard output still parses as JSON with debug logging
    // on.
    EXPECT_EQ(row_words(json::parse(run.out), 0), P2P_SENDER);
  }
}

}  // namespace
