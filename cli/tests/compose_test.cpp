// End-to-end tests of `velquor compose`: the document it prints, its
// summary, and its exit statuses.

#include "run_tool.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using json = nlohmann::json;

// Shared input of most tests here, usually given on standard input. Tile 3 receives "weights" at
// 0x50000 and sends "forward" from that same address, so "after" keeps the second transfer from
// reading words that have not arrived. Tile counts, program sizes, the physical tile and the
// number of receives expected below all follow from this exchange, so a change here means revising
// them together.
const std::string EXCHANGE = R"({"transfers": [
  {"name": "weights", "sender": 0, "receivers": [1, 2, 3], "words": 64, "source": "0x1000", "destination": "0x50000"},
  {"name": "forward", "sender": 3, "receivers": [1286], "words": 64, "source": "0x50000", "destination": "0x50000",
   "after": ["weights"]}
]})";

TEST(Compose, JsonDocumentHasTheComposedKeys) {
  const ToolRun run = run_tool({"compose", "--format", "json"}, EXCHANGE);
  // ASSERT rather than EXPECT: after a failed run there may be no document, and json::parse would
  // throw instead of showing the tool's error text.
  ASSERT_EQ(run.status, 0) << run.err;
  const json document = json::parse(run.out);
  std::vector<std::string> keys;
  // Parsed a second time because nlohmann::json keeps keys sorted, while ordered_json keeps them
  // as printed. The comparison below therefore pins the order of the top-level keys as well as
  // their names.
  const auto ordered = nlohmann::ordered_json::parse(run.out);
  for (const auto& [key, value] : ordered.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"horizon", "lower_bound", "optimal", "bound_witness", "critical_chain",
                                            "transfers", "programs"}));
  // "forward" waits for "weights", so the bound is expected to come from that path of dependent
  // transfers, and its value must be the printed lower bound.
  EXPECT_EQ(document.at("bound_witness").at("kind"), "after_path");
  EXPECT_EQ(document.at("bound_witness").at("value"), document.at("lower_bound"));
  // The critical chain explains the horizon, so its last link has to end exactly there.
  EXPECT_EQ(document.at("critical_chain").back().at("end"), document.at("horizon"));
  // One program per tile of the board, idle tiles included. That is why the array can be indexed
  // by logical tile below.
  EXPECT_EQ(document.at("programs").size(), 1472u);
  const json& forward = document.at("transfers").at(1);
  EXPECT_EQ(forward.at("name"), "forward");
  const json& piece = forward.at("pieces").at(0);
  EXPECT_EQ(piece.at("words"), 64);
  // Addresses go in as hex strings and come out as JSON numbers.
  EXPECT_EQ(piece.at("source"), 0x50000);
  EXPECT_EQ(piece.at("receive_cycles").size(), 1u);
  EXPECT_GE(document.at("horizon").get<std::uint32_t>(), document.at("lower_bound").get<std::uint32_t>());
  // Index and logical tile agree at 1286 while the physical tile is 53, so this entry shows that
  // the two numberings are kept apart.
  const json& program = document.at("programs").at(1286);
  EXPECT_EQ(program.at("logical_tile"), 1286);
  EXPECT_EQ(program.at("physical_tile"), 53);
  EXPECT_EQ(program.at("words").front(), 0x41800003u);
  EXPECT_EQ(program.at("words").back(), 0x43A00000u);
}

TEST(Compose, VerifyFindsTheDocumentClean) {
  const ToolRun composed = run_tool({"compose", "--format", "json"}, EXCHANGE);
  ASSERT_EQ(composed.status, 0) << composed.err;
  const std::string description = testing::TempDir() + "compose_description.json";
  // The temporary stream is closed at the end of this statement, so the description is complete on
  // disk before the tool opens it.
  std::ofstream(description) << EXCHANGE;
  // The description goes in as a file because the composed document already takes standard input.
  const ToolRun verified = run_tool({"verify", "--expect", description}, composed.out);
  EXPECT_EQ(verified.status, 0) << verified.out << verified.err;
  // The space before the 0 keeps a count such as "10 findings" from matching.
  EXPECT_NE(verified.out.find(" 0 findings"), std::string::npos) << verified.out;
}

// Descriptions as compilers write them: receivers in the list syntax of
// --to, and a destination of its own for each receiver. What composes must
// verify clean against itself, and a receiver's own address is what the
// verifier holds its program to.
TEST(Compose, ReceiverListsAndDestinationsPerReceiver) {
  // Both arguments are pasted in as raw JSON, so a caller supplies the quotes or brackets itself:
  // a quoted list such as "1-3,5", or an array of addresses. The second transfer puts 4 words at
  // 0x57000 on tile 5, there for the last case to collide with.
  const auto with = [](const std::string& receivers, const std::string& destination) {
    return R"({"transfers": [{"name": "spread", "sender": 0, "receivers": )" + receivers +
           R"(, "words": 600, "source": "0x1000", "destination": )" + destination +
           R"(}, {"name": "other", "sender": 9, "receivers": [5], "words": 4, "source": 0, "destination": "0x57000"}]})";
  };
  // Status 2 marks a description that cannot be read, status 1 one that reads well but is refused.
  // The list "1-3,5" means receivers 1, 2, 3 and 5, and addresses pair with them in order, so the
  // fourth belongs to tile 5. With 4-byte words, 600 words take 0x960 bytes: from 0x56800 they
  // reach 0x57160 and cross 0x57000, while from 0x55000 they end at 0x55960, well below it.
  const struct {
    const char* what;
    std::string description;
    int status;
    const char* error;
  } cases[] = {
      {"list syntax, one address", with(R"("1-3,5")", R"("0x50000")"), 0, ""},
      {"an address per receiver", with(R"("1-3,5")", R"(["0x50000", "0x52000", "0x54000", "0x55000"])"), 0, ""},
      {"a malformed list", with(R"("1-")", R"("0x50000")"), 2,
       "transfer 0 (\"spread\"), key \"receivers\": tile \"\" is not a number"},
      {"a list of the wrong length", with(R"("1-3,5")", R"(["0x50000", "0x52000"])"), 2,
       "transfer 0 (\"spread\"), key \"destination\": 2 addresses for 4 receivers"},
      {"one receiver's address past the window", with(R"("1-3,5")", R"(["0x50000", "0x52000", "0x54000", "0x57A00"])"),
       1, "transfer 0 (\"spread\"): destination: receiver 5: 600 words from 0x57A00 runs past the end"},
      {"one receiver's range meets another transfer's",
       with(R"("1-3,5")", R"(["0x50000", "0x52000", "0x54000", "0x56800"])"), 1,
       "transfer 1 (\"other\"): destination: its destination range overlaps that of transfer 0 (\"spread\") "
       "on receiving tile 5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string description = testing::TempDir() + "compose_destinations.json";
    // Each case overwrites the same file, since opening an ofstream this way truncates what was
    // there.
    std::ofstream(description) << c.description;
    const ToolRun composed = run_tool({"compose", description, "--format", "json"});
    EXPECT_EQ(composed.status, c.status);
    // What cannot be read and what is refused are named by the file.
    const std::string error = c.status == 0 ? "" : "error: " + description + ": " + c.error;
    // rfind with position 0 can match only at the start, so this is a prefix test; text after the
    // expected part is left open. The same idiom is used throughout these tests.
    EXPECT_EQ(composed.err.rfind(error, 0), 0u) << composed.err;
    if (c.status != 0) continue;
    const ToolRun verified = run_tool({"verify", "--expect", description}, composed.out);
    EXPECT_EQ(verified.status, 0) << verified.out << verified.err;
    // The same programs against one address for every receiver: receivers
    // 2, 3 and 5 hold other words than that asks for.
    if (c.description.find("0x52000") == std::string::npos) continue;
    // Replaces the description while composed.out still holds the programs built for separate
    // addresses. Receiver 1 has 0x50000 in both, so it stays correct and three findings remain,
    // one for each of the other receivers.
    std::ofstream(description) << with(R"("1-3,5")", R"("0x50000")");
    const ToolRun moved = run_tool({"verify", "--expect", description}, composed.out);
    EXPECT_EQ(moved.status, 1);
    EXPECT_NE(moved.out.find(", 3 findings\n"), std::string::npos) << moved.out;
  }
}

// The logical tiles whose listings the text form prints, in order.
std::vector<int> listed_tiles(const std::string& out) {
  std::vector<int> tiles;
  // The leading newline ties the match to the start of a line, so the same words in the middle of
  // a line are not counted.
  const std::string heading = "\nprogram of logical tile ";
  for (std::size_t at = out.find(heading); at != std::string::npos; at = out.find(heading, at + 1)) {
    // stoi reads the digits and stops at the first other character, so the rest of the listing
    // after the number does no harm. It throws if no number follows the heading.
    tiles.push_back(std::stoi(out.substr(at + heading.size())));
  }
  return tiles;
}

// Programs are listed for the tiles that take part, every tile, or the
// tiles asked for; the schedule keeps the transfers that touch those.
TEST(Compose, TextSummaryScheduleAndTheTilesListed) {
  const ToolRun run = run_tool({"compose", "--programs"}, EXCHANGE);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("compose: 2 transfers in 2 pieces\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("busiest tile: logical tile 3"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("programs: largest 8 words (logical tile 3), 4432 words in all\n"), std::string::npos)
      << run.out;
  // The four tiles of "weights" plus the receiver of "forward"; tile 3 is in both transfers but is
  // listed once.
  EXPECT_EQ(listed_tiles(run.out), (std::vector<int>{0, 1, 2, 3, 1286}));
  EXPECT_EQ(listed_tiles(run_tool({"compose"}, EXCHANGE).out), std::vector<int>{});
  // Asking for tiles asks for their listings: --programs is not needed.
  EXPECT_EQ(listed_tiles(run_tool({"compose", "--all-tiles"}, EXCHANGE).out).size(), 1472u);
  EXPECT_EQ(listed_tiles(run_tool({"compose", "--tiles", "1286"}, EXCHANGE).out), std::vector<int>{1286});

  // Tile 2 takes part in "weights" alone and tile 1286 in "forward" alone, so both transfers have
  // to stay in the output.
  const ToolRun some = run_tool({"compose", "--programs", "--tiles", "2,1286"}, EXCHANGE);
  EXPECT_EQ(listed_tiles(some.out), (std::vector<int>{2, 1286}));
  EXPECT_NE(some.out.find("weights"), std::string::npos);
  EXPECT_NE(some.out.find("forward"), std::string::npos);
  const std::string one = run_tool({"compose", "--tiles", "1"}, EXCHANGE).out;
  // The search starts at the schedule because the summary above it may name "forward" when it
  // explains the bound. Tile 1 has no part in that transfer, so its row must be gone.
  EXPECT_EQ(one.find("forward", one.find("\nschedule")), std::string::npos) << one;
  // The summary alone: everything before the schedule, and nothing after.
  const ToolRun whole = run_tool({"compose"}, EXCHANGE);
  const ToolRun summary = run_tool({"compose", "--summary"}, EXCHANGE);
  ASSERT_EQ(summary.status, 0) << summary.err;
  // The cut falls just before the newline that opens the schedule, and the summary must equal that
  // prefix byte for byte.
  EXPECT_EQ(summary.out, whole.out.substr(0, whole.out.find("\nschedule")));

  // Faults in the command line itself, all with status 2: a range without an end, the first tile
  // number past the board, and options that contradict each other. The exchange on standard input
  // is valid, so the arguments alone cause the refusal.
  const struct {
    std::vector<std::string> arguments;
    const char* error;
  } refused[] = {
      {{"compose", "--tiles", "3-"}, "error: compose: --tiles: tile \"\" is not a number"},
      {{"compose", "--tiles", "1472"}, "error: compose: --tiles names tile 1472, and the board has tiles 0 to 1471"},
      {{"compose", "--tiles", "3", "--all-tiles"}, "error: --all-tiles excludes --tiles"},
      {{"compose", "--summary", "--programs"}, "error: --programs excludes --summary"},
      {{"compose", "--tiles", "3", "--summary"}, "error: --tiles excludes --summary"},
  };
  for (const auto& c : refused) {
    const ToolRun bad = run_tool(c.arguments, EXCHANGE);
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.err.rfind(c.error, 0), 0u) << bad.err;
  }
}

// A relay of twelve hops: its chain is two links per hop; the summary shows
// its ends and a count, `--why` all of it.
TEST(Compose, WhyBlockShortensALongChain) {
  // The transfer array is left open here; the loop appends hops 1 to 11 and the line after it
  // closes the JSON. Hop k goes from tile k to tile k + 1, waits for hop k - 1, and sends from the
  // address where that hop delivered.
  std::string relay = R"({"transfers": [{"name": "hop0", "sender": 0, "receivers": [1], "words": 8, "source": "0x1000",
                         "destination": "0x50000"})";
  for (int k = 1; k < 12; ++k) {
    relay += ",{\"name\": \"hop" + std::to_string(k) + "\", \"sender\": " + std::to_string(k) +
             ", \"receivers\": [" + std::to_string(k + 1) +
             "], \"words\": 8, \"source\": \"0x50000\", \"destination\": \"0x50000\", \"after\": [\"hop" +
             std::to_string(k - 1) + "\"]}";
  }
  relay += "]}";
  const ToolRun summary = run_tool({"compose"}, relay);
  ASSERT_EQ(summary.status, 0) << summary.err;
  // The path names its two ends and counts the other 10 of 12 hops. The chain starts with the
  // receive of hop0, whose send is not part of it, so it has 1 + 11 * 2 = 23 roles. Cycle 549
  // comes from the timing rules and moves when they do.
  const std::string head = "why: bound from the after path \"hop0\" -> (10 more) -> \"hop11\": each starts after "
                           "the one before ends, so the last ends on cycle 549 at the earliest\n"
                           "  chain of 23 roles to the horizon (a receive waits on its mux before its send starts: "
                           "docs/timing.md):\n"
                           "    receive of \"hop0\" on tile 1, cycles ";
  EXPECT_NE(summary.out.find(head), std::string::npos) << summary.out;
  // 17 of the 23 roles are left out, so six are shown. A link from the middle, such as one after
  // "hop5", must not appear in the summary.
  EXPECT_NE(summary.out.find("    ... 17 more ...\n"), std::string::npos) << summary.out;
  EXPECT_EQ(summary.out.find("after \"hop5\""), std::string::npos) << summary.out;
  const ToolRun whole = run_tool({"compose", "--why"}, relay);
  ASSERT_EQ(whole.status, 0) << whole.err;
  EXPECT_EQ(whole.out.find("more ..."), std::string::npos) << whole.out;
  // Starts at 1 because the chain holds no send of hop0. The closing quote after the number keeps
  // "hop1" from matching "hop10" or "hop11".
  for (int k = 1; k < 12; ++k) {
    EXPECT_NE(whole.out.find("    send of \"hop" + std::to_string(k) + "\" on tile " + std::to_string(k)),
              std::string::npos)
        << whole.out;
  }
}

// An empty exchange is sound: nothing moves, nothing is busy.
TEST(Compose, NoTransfers) {
  const ToolRun run = run_tool({"compose"}, R"({"transfers": []})");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.rfind("compose: no transfers\nhorizon 0, lower bound 0, optimal\nprograms: largest", 0), 0u)
      << run.out;
  // With nothing moving there is no busiest tile, so the line is left out rather than printed with
  // a zero.
  EXPECT_EQ(run.out.find("busiest"), std::string::npos) << run.out;
  // A single transfer checks the singular wording, "1 transfer in 1 piece", against the plural one
  // tested above.
  const ToolRun one = run_tool(
      {"compose"}, R"({"transfers": [{"sender": 0, "receivers": [1], "words": 4, "source": 0, "destination": "0x50000"}]})");
  EXPECT_EQ(one.out.rfind("compose: 1 transfer in 1 piece\n", 0), 0u) << one.out;
}

// Returns the whole file unchanged; binary mode matters because program files are compared byte by
// byte. A file that cannot be opened gives an empty string instead of an error, so a wrong path
// shows up in the caller's later checks.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The ring of 16 neighbours: the greedy strategies reach its optimum, 244,
// and the windows prove it without a search; the all-to-all of 6 tiles
// needs the search. The summary says "optimal" instead of a ratio exactly
// when the horizon is proven minimal.
TEST(Compose, EffortAndTheOptimalSummary) {
  // VELQUOR_TEST_DATA has to be a macro for a string literal, since it is joined to the next
  // literal at compile time.
  const std::string folder = VELQUOR_TEST_DATA "/optima/";
  const std::string ring = read_file(folder + "ring-16.json");
  const ToolRun proven = run_tool({"compose", "--effort", "0"}, ring);
  ASSERT_EQ(proven.status, 0) << proven.err;
  EXPECT_NE(proven.out.find("horizon 244, lower bound 244, optimal\n"), std::string::npos) << proven.out;
  EXPECT_EQ(json::parse(run_tool({"compose", "--effort", "0", "--format", "json"}, ring).out).at("optimal"), true);

  const std::string all = read_file(folder + "all-to-all-6.json");
  const ToolRun greedy = run_tool({"compose", "--effort", "0"}, all);
  ASSERT_EQ(greedy.status, 0) << greedy.err;
  // Effort 0 leaves this exchange without a proof, so the summary must print a ratio. The default
  // effort below must close the gap, with horizon and bound both 664.
  EXPECT_NE(greedy.out.find(", ratio "), std::string::npos) << greedy.out;
  const ToolRun searched = run_tool({"compose"}, all);
  EXPECT_NE(searched.out.find("horizon 664, lower bound 664, optimal\n"), std::string::npos) << searched.out;
  EXPECT_EQ(run_tool({"compose", "--effort", "-1"}, all).status, 2);
}

// The number of jobs may change how the work is divided but not the result, so the complete JSON
// documents of one and two jobs are compared as bytes, on three different exchanges.
TEST(Compose, SameBytesForEveryJobCount) {
  const std::string folder = VELQUOR_TEST_DATA "/optima/";
  for (const char* name : {"mixed-12.json", "all-to-all-6.json", "ring-20-small.json"}) {
    SCOPED_TRACE(name);
    const std::string exchange = read_file(folder + name);
    const ToolRun one = run_tool({"compose", "--jobs", "1", "--format", "json"}, exchange);
    const ToolRun two = run_tool({"compose", "--jobs", "2", "--format", "json"}, exchange);
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(one.out, two.out);
  }
}

TEST(Compose, ProgramsDirectoryForALoader) {
  const std::string dir = testing::TempDir() + "compose_programs";
  // Clears what an earlier run left, including the tile file this test damages at its end, so the
  // files checked below come from this run.
  std::filesystem::remove_all(dir);
  // One run yields both the document on standard output and the directory, so the two can be held
  // against each other without a second compose.
  const ToolRun run = run_tool({"compose", "--format", "json", "--programs-dir", dir}, EXCHANGE);
  ASSERT_EQ(run.status, 0) << run.err;
  const json composed = json::parse(run.out);
  const json index = json::parse(read_file(dir + "/index.json"));
  EXPECT_EQ(index.at("horizon"), composed.at("horizon"));
  ASSERT_EQ(index.at("programs").size(), 1472u);
  // File names carry the logical tile, padded to four digits: tile-1286.bin here, tile-0003.bin
  // further down.
  const json& entry = index.at("programs").at(1286);
  EXPECT_EQ(entry.at("file"), "tile-1286.bin");
  EXPECT_EQ(entry.at("physical_tile"), 53);
  const json& words = composed.at("programs").at(1286).at("words");
  EXPECT_EQ(entry.at("word_count"), words.size());
  // Raw little-endian words: the first is the row entry, 0x41800003.
  const std::string bytes = read_file(dir + "/tile-1286.bin");
  ASSERT_EQ(bytes.size(), 4 * words.size());
  // The length 4 is given explicitly because the second byte is zero, and without it the string
  // would end after the first byte.
  EXPECT_EQ(bytes.substr(0, 4), std::string("\x03\x00\x80\x41", 4));

  const std::string description = testing::TempDir() + "compose_programs.json";
  std::ofstream(description) << EXCHANGE;
  const ToolRun verified = run_tool({"verify", dir, "--expect", description});
  EXPECT_EQ(verified.status, 0) << verified.out << verified.err;
  // "weights" has three receivers and "forward" one, which makes the 4 receives against 2 sends.
  EXPECT_NE(verified.out.find("verify: 1472 tiles, 2 sends, 4 receives"), std::string::npos) << verified.out;

  // A file shorter than the index says is refused, naming it.
  std::ofstream(dir + "/tile-0003.bin", std::ios::trunc) << "abc";
  // Run without --expect, so the refusal comes from reading the directory and not from a
  // comparison with a description. Status 2 puts it with input that cannot be read.
  const ToolRun damaged = run_tool({"verify", dir});
  EXPECT_EQ(damaged.status, 2);
  EXPECT_NE(damaged.err.find("tile-0003.bin: 3 bytes, but the index gives"), std::string::npos) << damaged.err;
}

// One run of compose: the input goes to standard input, and the error is the text that standard
// error must begin with, not the whole message.
struct Outcome {
  const char* what;
  std::string input;
  int status;
  const char* error;
};

TEST(Compose, ExitStatuses) {
  // The boundary between the statuses shows in the tile numbers: 1472 fits in 16 bits and is
  // refused by the board check with status 1, while 70000 exceeds 65535 and already fails as
  // unreadable with status 2. A transfer without a name is reported under its index, here "0".
  const std::vector<Outcome> cases = {
      {"receiver is the sender",
       R"({"transfers":[{"name":"halo-left","sender":0,"receivers":[0],"words":4,"source":0,"destination":"0x50000"}]})",
       1, "error: standard input: transfer 0 (\"halo-left\"): receivers: the sender 0 is also in receivers"},
      {"tile fits 16 bits, not the board",
       R"({"transfers":[{"sender":1472,"receivers":[1],"words":4,"source":0,"destination":"0x50000"}]})", 1,
       "error: standard input: transfer 0 (\"0\"): sender: tile 1472 is not on the board"},
      {"unknown key",
       R"({"transfers":[{"sender":0,"receivers":[1],"words":4,"source":0,"destination":"0x50000","x":1}]})", 2,
       "error: standard input: transfer 0 (\"0\"), key \"x\""},
      {"tile does not fit 16 bits",
       R"({"transfers":[{"sender":70000,"receivers":[1],"words":4,"source":0,"destination":"0x50000"}]})", 2,
       "error: "},
      {"not JSON", "{", 2, "error: standard input: line 1, column 2: expected a key in quotes or '}'"},
  };
  for (const Outcome& outcome : cases) {
    SCOPED_TRACE(outcome.what);
    const ToolRun run = run_tool({"compose"}, outcome.input);
    EXPECT_EQ(run.status, outcome.status);
    EXPECT_EQ(run.err.rfind(outcome.error, 0), 0u) << run.err;
    // A failed run leaves standard output empty, so nothing partial reaches a program reading from
    // the pipe.
    EXPECT_EQ(run.out, "");
  }
  // A refused description: every fault, each named by its file, the first
  // twenty, then how many more; compose, verify --expect and timeline alike.
  std::string faults = R"({"transfers": [{"name": "a", "sender": 0, "receivers": [1], "words": 4, "source": 0,
                        "destination": "0x50000", "after": ["b"]}, {"name": "b", "sender": 2, "receivers": [3],
                        "words": 4, "source": 0, "destination": "0x50000", "after": ["a"]})";
  // Adds transfers 2 to 22, each sending to itself. Together with the cycle between "a" and "b"
  // that makes 22 faults, two more than are printed.
  for (int k = 0; k < 21; ++k) {
    faults += R"(, {"sender": 5, "receivers": [5], "words": 4, "source": 0, "destination": "0x50000"})";
  }
  const std::string file = testing::TempDir() + "faults.json";
  std::ofstream(file) << faults << "]}";
  const std::string relay = testing::TempDir() + "faults-programs.json";
  // A valid document from another exchange, so that verify fails because of the faulty description
  // and not because of its programs.
  std::ofstream(relay) << run_tool({"compose", "--format", "json"}, EXCHANGE).out;
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"compose", file}, std::vector<std::string>{"verify", relay, "--expect", file},
        std::vector<std::string>{"timeline", file, "-o", "-"}}) {
    SCOPED_TRACE(command.front());
    const ToolRun refused = run_tool(command);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err.rfind("error: " + file + ": transfer 2 (\"2\"): receivers: the sender 5 is also in", 0), 0u)
        << refused.err;
    // Twenty faults and the closing count, one line each. The twenty are transfers 2 to 21, so the
    // two left over are transfer 22 and the cycle, which is not among the first faults although
    // its transfers come first in the file.
    EXPECT_EQ(std::ranges::count(refused.err, '\n'), 21) << refused.err;
    EXPECT_NE(refused.err.find("error: " + file + ": transfer 21 (\"21\")"), std::string::npos);
    EXPECT_NE(refused.err.find("\nerror: " + file + ": and 2 more faults\n"), std::string::npos) << refused.err;
  }
  const ToolRun missing = run_tool({"compose", "/no/such/file.json"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err, "error: cannot read /no/such/file.json: no such file or directory\n");
  const std::string folder = testing::TempDir();
  // A directory can exist and still not be readable as a description, so it gets its own reason
  // instead of the one for a missing file.
  const ToolRun directory = run_tool({"compose", folder});
  EXPECT_EQ(directory.status, 2);
  EXPECT_EQ(directory.err, "error: cannot read " + folder + ": it is a directory\n");
}

// -o writes what standard output would show, in either form; a file that
// cannot be written is exit status 3, with the reason.
TEST(Compose, OutputFile) {
  const std::string file = testing::TempDir() + "compose_output.json";
  // Both forms go to the same path, so the second round also checks that the file is replaced and
  // keeps nothing of the text written before.
  for (const char* format : {"text", "json"}) {
    SCOPED_TRACE(format);
    const ToolRun shown = run_tool({"compose", "--format", format}, EXCHANGE);
    const ToolRun written = run_tool({"compose", "--format", format, "-o", file}, EXCHANGE);
    ASSERT_EQ(written.status, 0) << written.err;
    EXPECT_EQ(written.out, "");
    EXPECT_EQ(read_file(file), shown.out);
  }
  // The missing parent folder makes the write fail. Status 3 separates this from input that cannot
  // be read, which is status 2.
  const ToolRun unwritable = run_tool({"compose", "-o", "/no/such/folder/x.json"}, EXCHANGE);
  EXPECT_EQ(unwritable.status, 3);
  EXPECT_EQ(unwritable.err, "error: cannot write /no/such/folder/x.json: no such file or directory\n");
}

// compose's text listing given to verify or timeline is named for what it is.
TEST(Compose, TextListingPipedOnIsNamed) {
  const ToolRun listing = run_tool({"compose"}, EXCHANGE);
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"verify"}, std::vector<std::string>{"timeline", "-o", "-"}}) {
    const ToolRun run = run_tool(command, listing.out);
    EXPECT_EQ(run.status, 2);
    // Searched for anywhere because a parse error specific to the command comes before it; the
    // final newline checks that the hint ends its line.
    EXPECT_NE(run.err.find("; this is the text listing of velquor compose: give it --format json\n"),
              std::string::npos)
        << run.err;
  }
}

}  // namespace
