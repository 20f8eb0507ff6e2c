// End-to-end tests of `velquor verify`: plans piped in from the tool itself,
// whole programs with a description, and the exit statuses.

#include "run_tool.hpp"

#include <velquor/velquor.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using json = nlohmann::json;

// A file in the test's temporary directory holding `text`.
std::string temporary_file(const std::string& name, const std::string& text) {
  // The process id keeps test programs running side by side apart. Within one process the same
  // name means the same file, so each use takes a different name.
  const auto path =
      std::filesystem::temp_directory_path() / ("velquor-verify-" + std::to_string(getpid()) + "-" + name);
  std::ofstream(path) << text;
  return path.string();
}

// The check is an EXPECT because ASSERT can only be used in a function returning void. After a
// failure the caller carries on with whatever was printed.
std::string plan_json(const std::vector<std::string>& arguments) {
  std::vector<std::string> with_format = arguments;
  with_format.insert(with_format.end(), {"--format", "json"});
  const ToolRun plan = run_tool(with_format);
  EXPECT_EQ(plan.status, 0) << plan.err;
  return plan.out;
}

// The relay: tile 0 multicasts 64 words to tile 736, which forwards them to
// tile 1286; whole programs as a document, and its description.
json relay_programs() {
  using namespace velquor;
  const Topology topology = Topology::quarn();
  const std::uint16_t to_relay[] = {736};
  const std::uint16_t to_end[] = {1286};
  MulticastPlan first = topology.multicast(0, to_relay, 64, 0).value();
  // The cycle at which tile 736 has finished receiving. The second multicast is planned from one
  // cycle later, so the relay's send follows its receive in the same program and the words have
  // arrived before they are forwarded.
  const std::uint32_t first_end = plan_event_cycles(first.receivers[0]).value();
  MulticastPlan second = topology.multicast(736, to_end, 64, first_end + 1).value();
  // The addresses form a chain, 0x52000 to 0x50000 to 0x51000, in which the second send reads
  // where the first receive wrote. They must agree with RELAY_DESCRIPTION, or the clean run would
  // report a mismatch.
  EXPECT_TRUE(patch_sender_address(first.sender, 0x52000));
  EXPECT_TRUE(patch_receiver_address(first.receivers[0], 0x50000));
  EXPECT_TRUE(patch_sender_address(second.sender, 0x50000));
  EXPECT_TRUE(patch_receiver_address(second.receivers[0], 0x51000));
  // The last receive ends the exchange, and its end is used to finish the three programs at one
  // common cycle.
  const std::uint32_t horizon = plan_event_cycles(second.receivers[0]).value();
  // Appends one tile's rows in the order given, which has to be their order in time, and then
  // consumes the builder to pad out to the horizon.
  const auto finish = [&](std::vector<const ExchangeRow*> rows) {
    PlanProgramBuilder builder;
    for (const ExchangeRow* row : rows) EXPECT_TRUE(builder.append_scheduled_row(*row));
    return std::move(builder).finish(horizon).value();
  };
  json programs = json::array();
  programs.push_back({{"logical_tile", 0}, {"words", finish({&first.sender})}});
  programs.push_back({{"logical_tile", 736}, {"words", finish({&first.receivers[0], &second.sender})}});
  // This entry alone gives a physical tile as well, so the document covers programs with that key
  // and without it.
  programs.push_back({{"logical_tile", 1286}, {"physical_tile", 53}, {"words", finish({&second.receivers[0]})}});
  return {{"programs", programs}};
}

// The relay gives its receiver as a bare number where the first transfer uses a list, so the clean
// run also shows that both spellings are read.
const char* const RELAY_DESCRIPTION = R"({"transfers": [
  {"name": "weights", "sender": 0, "receivers": [736], "words": 64, "source": "0x52000", "destination": "0x50000"},
  {"name": "relay", "sender": 736, "receivers": 1286, "words": 64, "source": "0x50000", "destination": "0x51000",
   "after": ["weights"]}]})";

TEST(Verify, MulticastToEveryTileIsClean) {
  const ToolRun run = run_tool({"verify"}, plan_json({"multicast", "0", "--to", "1-1471", "--words", "3"}));
  EXPECT_EQ(run.status, 0) << run.err;
  // The sender and its 1471 receivers make the 1472 tiles. The whole line is compared, so a change
  // in wording, counts or horizon shows up here.
  EXPECT_EQ(run.out, "verify: 1472 tiles, 1 send, 1471 receives, horizon 130, 0 findings\n");
  EXPECT_EQ(run.err, "");
}

TEST(Verify, PointToPointRowsAreNotRunnableBeforeFinalizing) {
  const ToolRun run = run_tool({"verify"}, plan_json({"p2p", "0", "1286", "--words", "3"}));
  EXPECT_EQ(run.status, 1) << run.err;
  // The receiver's row is not finalized and is left out of the counts: one tile, no receives. The
  // send therefore has no partner, which makes the second finding.
  EXPECT_NE(run.out.find("verify: 1 tile, 1 send, 0 receives, horizon 138, 2 findings\n"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("tile 0, cycle 135, word 2: unmatched-send: "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("tile 1286, cycle 0, word 0: unfinalized-row: "), std::string::npos) << run.out;
}

TEST(Verify, JsonReportOfAFaultyRow) {
  json document = json::parse(plan_json({"multicast", "0", "--to", "274,1286", "--words", "3"}));
  // Tile 274's mux wait one cycle late; words as hex strings, with and without 0x.
  document["rows"][1]["words"] = {"41800003", "0x64004000", "64008640", "61814000", "40A00007", "43A00000", 0, 0, 0};
  const ToolRun run = run_tool({"verify", "--format", "json"}, document.dump());
  EXPECT_EQ(run.status, 1) << run.err;
  const json report = json::parse(run.out);
  EXPECT_EQ(report.at("clean"), false);
  EXPECT_EQ(report.at("sends").size(), 1u);
  // There are two receivers and one match: tile 1286 still receives correctly, and the altered row
  // of tile 274 accounts for the single finding.
  EXPECT_EQ(report.at("matches").size(), 1u);
  ASSERT_EQ(report.at("findings").size(), 1u);
  const json& finding = report.at("findings").at(0);
  EXPECT_EQ(finding.at("kind"), "unmatched-receive");
  EXPECT_EQ(finding.at("tile"), 274);
  EXPECT_EQ(finding.at("cycle"), 1);
  EXPECT_EQ(finding.at("word_index"), 1);
}

TEST(Verify, WholeProgramsAgainstTheirDescription) {
  const std::string programs = temporary_file("relay.json", relay_programs().dump());
  const std::string description = temporary_file("relay-exchange.json", RELAY_DESCRIPTION);
  const ToolRun clean = run_tool({"verify", programs, "--expect", description});
  EXPECT_EQ(clean.status, 0) << clean.out << clean.err;
  EXPECT_EQ(clean.out, "verify: 3 tiles, 2 sends, 2 receives, horizon 265, 0 findings\n");

  std::string wrong = RELAY_DESCRIPTION;
  // The text to replace is 7 characters long and occurs once, as the relay's destination. The
  // programs still write to 0x51000, and that is the address the finding names.
  wrong.replace(wrong.find("0x51000"), 7, "0x51100");
  const ToolRun faulty = run_tool({"verify", programs, "--expect", temporary_file("wrong.json", wrong)});
  EXPECT_EQ(faulty.status, 1);
  EXPECT_NE(faulty.out.find(": transfer-mismatch: tile 736 to tile 1286 moves 64 words from 0x50000 to 0x51000"),
            std::string::npos)
      << faulty.out;
}

TEST(Verify, ComposedExchangeAgainstItsDescription) {
  // Both transfers use destination 0x50000, but on different tiles (1 to 3, then 1286), so the
  // ranges do not overlap.
  const std::string description = temporary_file("small.json", R"({"transfers": [
    {"name": "weights", "sender": 0, "receivers": [1, 2, 3], "words": 5000, "source": "0x1000", "destination": "0x50000"},
    {"name": "forward", "sender": 3, "receivers": [1286], "words": 64, "source": "0x50000", "destination": "0x50000",
     "after": ["weights"]}]})");
  const ToolRun composed = run_tool({"compose", description, "--format", "json"});
  ASSERT_EQ(composed.status, 0) << composed.err;
  const ToolRun run = run_tool({"verify", "--expect", description}, composed.out);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  // The leading comma and space keep a count such as "10 findings" from matching.
  EXPECT_NE(run.out.find(", 0 findings\n"), std::string::npos) << run.out;
}

TEST(Verify, UnreadableInputIsAUsageError) {
  const std::string relay = temporary_file("relay-usage.json", relay_programs().dump());
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    std::string input;
    // Searched for anywhere in the message. The numeric cases sit just past their limits:
    // 4294967296 is 2^32, 65536 is 2^16, and nine hex digits are one more than 32 bits can hold.
    std::string reason;
  } cases[] = {
      {"not JSON", {"verify"}, "garbage", "standard input: line 1, column 1: expected a value, found 'g'"},
      {"neither programs nor rows", {"verify"}, R"({"words": []})", "needs \"programs\""},
      {"word of nine digits",
       {"verify"},
       R"({"rows": [{"logical_tile": 0, "words": ["418000030"]}]})",
       "rows[0], key \"words\", word 0: \"418000030\" is not a word"},
      {"word past 32 bits",
       {"verify"},
       R"({"programs": [{"logical_tile": 0, "words": [4294967296]}]})",
       "programs[0], key \"words\", word 0: 4294967296 does not fit 32 bits"},
      {"tile past 16 bits",
       {"verify"},
       R"({"programs": [{"logical_tile": 65536, "words": []}]})",
       "key \"logical_tile\": 65536 does not fit 16 bits"},
      {"no such file", {"verify", "/nonexistent/programs.json"}, "", "cannot read /nonexistent/programs.json"},
      {"description with an unknown key",
       {"verify", relay, "--expect",
        temporary_file(
            "bad.json",
            R"({"transfers": [{"sender": 0, "receivers": [1], "words": 1, "source": 0, "destination": 0, "colour": 1}]})")},
       "",
       "colour"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolRun run = run_tool(c.arguments, c.input);
    EXPECT_EQ(run.status, 2);
    // Input that cannot be read must produce no report, not even a partial one.
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
  }
}

TEST(Verify, OutputFailureExitsWithThree) {
  const std::string input = temporary_file("rows.json", plan_json({"multicast", "0", "--to", "1", "--words", "3"}));
  // The shell sends standard output to `/dev/full`, where writes fail for lack of space.
  // `std::system` returns a wait status, not an exit status, so it has to be decoded before the
  // comparison with 3.
  const int status = std::system((std::string(VELQUOR_TOOL) + " verify " + input + " >/dev/full 2>/dev/null").c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
}

}  // namespace
