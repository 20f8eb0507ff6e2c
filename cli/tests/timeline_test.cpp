// End-to-end tests of `velquor timeline`: what it reads, what it writes, and
// its exit statuses.

#include "run_tool.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>

namespace {

using json = nlohmann::json;

// Six roles: weights has one sender and three receivers, relay one of each. Relay sends from
// 0x50000 on tile 3, where weights lands, so it needs the `after`; a send from memory that another
// transfer writes is otherwise refused.
const std::string EXCHANGE = R"({"transfers": [
  {"name": "weights", "sender": 0, "receivers": [1, 2, 3], "words": 64, "source": "0x1000", "destination": "0x50000"},
  {"name": "relay", "sender": 3, "receivers": [1286], "words": 64, "source": "0x50000", "destination": "0x50100",
   "after": ["weights"]}
]})";

// The folder is a protected member, not a private one, because a test body also passes the bare
// folder to the tool as an input directory.
class TimelineTool : public testing::Test {
 protected:
  TimelineTool() {
    folder =
        std::filesystem::temp_directory_path() / ("velquor-timeline-cli-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(folder);
  }
  ~TimelineTool() override { std::filesystem::remove_all(folder); }

  std::string path(const std::string& name) const { return (folder / name).string(); }

  // A file that is missing or cannot be opened reads as an empty string, so the checks on its
  // contents fail rather than this function. Binary mode keeps the bytes as written.
  static std::string read(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
  }

  std::filesystem::path folder;
};

// In the trace event format "X" marks a complete event, one with a start and a duration, and the
// tests expect one for each role. `at` throws on an event without "ph", so a malformed trace fails
// the test instead of being counted short.
std::size_t complete_events(const json& trace) {
  return static_cast<std::size_t>(
      std::ranges::count_if(trace.at("traceEvents"), [](const json& event) { return event.at("ph") == "X"; }));
}

// A description and the composed document of the same exchange draw its six
// roles with their transfers' names; programs draw theirs named by tile.
TEST_F(TimelineTool, ReadsEveryKindOfInput) {
  const ToolRun composed = run_tool({"compose", "--format", "json"}, EXCHANGE);
  ASSERT_EQ(composed.status, 0);
  // One sender and the 20 receivers 1 to 20 give the 21 roles expected below.
  const ToolRun multicast = run_tool({"multicast", "0", "--to", "1-20", "--words", "3", "--format", "json"});
  ASSERT_EQ(multicast.status, 0);
  struct Case {
    const char* what;
    std::string input;
    std::size_t roles;
    bool named;
  };
  for (const Case& c : {Case{"description", EXCHANGE, 6, true}, Case{"composed", composed.out, 6, true},
                        Case{"rows", multicast.out, 21, false}}) {
    SCOPED_TRACE(c.what);
    // The three cases write the same out.json in turn, so the status is asserted before the file
    // is read; otherwise a failed run could be judged by the previous trace.
    const ToolRun run = run_tool({"timeline", "-o", path("out.json"), "--format", "trace"}, c.input);
    ASSERT_EQ(run.status, 0) << run.err;
    const json trace = json::parse(read(path("out.json")));
    EXPECT_EQ(complete_events(trace), c.roles);
    // `dump` without an indent puts no space after the colon, which is why this exact text can be
    // searched for.
    EXPECT_EQ(trace.dump().find("\"name\":\"relay\"") != std::string::npos, c.named);
  }
  // The directory compose --programs-dir writes, read as verify reads it.
  ASSERT_EQ(run_tool({"compose", "--programs-dir", path("programs")}, EXCHANGE).status, 0);
  // With `-o -` the trace goes to standard output and is parsed from there, without a file
  // between.
  const ToolRun directory = run_tool({"timeline", path("programs"), "-o", "-", "--format", "trace"});
  ASSERT_EQ(directory.status, 0) << directory.err;
  EXPECT_EQ(complete_events(json::parse(directory.out)), 6u);
}

// Its help lists its own --format, not the text|json of the other commands.
TEST_F(TimelineTool, HelpListsTheFormatsItTakes) {
  const ToolRun help = run_tool({"timeline", "--help"});
  ASSERT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("html (a self-contained page), svg or trace"), std::string::npos) << help.out;
  EXPECT_EQ(help.out.find("text|json"), std::string::npos) << help.out;
}

TEST_F(TimelineTool, WritesEachFormatToItsFileOrStandardOutput) {
  // No `--format` is given here, so this also holds HTML as the default.
  ASSERT_EQ(run_tool({"timeline", "-o", path("page.html")}, EXCHANGE).status, 0);
  EXPECT_EQ(read(path("page.html")).rfind("<!DOCTYPE html>", 0), 0u);
  const ToolRun svg = run_tool({"timeline", "-o", "-", "--format", "svg"}, EXCHANGE);
  ASSERT_EQ(svg.status, 0);
  EXPECT_EQ(svg.out.rfind("<?xml", 0), 0u);
  EXPECT_NE(svg.out.find("relay"), std::string::npos);
  // The exchange touches five tiles (0, 1, 2, 3 and 1286), but with `--all-tiles` the trace must
  // name a thread for each of the board's 1472.
  const ToolRun all = run_tool({"timeline", "-o", "-", "--format", "trace", "--all-tiles"}, EXCHANGE);
  ASSERT_EQ(all.status, 0);
  EXPECT_EQ(std::ranges::count_if(json::parse(all.out).at("traceEvents"),
                                  [](const json& event) { return event.at("name") == "thread_name"; }),
            1472);
}

TEST_F(TimelineTool, ExitStatuses) {
  struct Outcome {
    const char* what;
    std::vector<std::string> arguments;
    std::string input;
    int status;
    // Compared as a prefix of standard error, so the empty string of the first case matches
    // whatever is printed there.
    const char* error;
  };
  const std::string p2p = run_tool({"p2p", "0", "1286", "--words", "3", "--format", "json"}).out;
  // The nesting case counts as follows: `{"programs": [{"x": ` is 20 characters and already three
  // levels deep, so the 62nd of the added brackets opens level 65, at column 20 + 62 = 82.
  const std::vector<Outcome> cases = {
      {"findings are drawn, not an error", {"timeline", "-o", path("p2p.html")}, p2p, 0, ""},
      {"refused by the composer",
       {"timeline", "-o", path("x.html")},
       R"({"transfers":[{"name":"empty","sender":0,"receivers":[1],"words":0,"source":0,"destination":"0x50000"}]})",
       1,
       "error: standard input: transfer 0 (\"empty\")"},
      {"not JSON",
       {"timeline", "-o", path("x.html")},
       "{",
       2,
       "error: standard input: line 1, column 2: expected a key in quotes or '}'"},
      {"neither description nor programs",
       {"timeline", "-o", path("x.html")},
       R"({"x": 1})",
       2,
       "error: standard input: expected"},
      {"word that is not hex",
       {"timeline", "-o", path("x.html")},
       R"({"programs":[{"logical_tile":0,"words":["0xZZ"]}]})",
       2,
       "error: standard input: programs[0], key \"words\", word 0: \"0xZZ\" is not a word"},
      {"nested too deep",
       {"timeline", "-o", path("x.html")},
       R"({"programs": [{"x": )" + std::string(100, '[') + std::string(100, ']') + "}]}",
       2,
       "error: standard input: line 1, column 82: the document nests deeper than 64 levels"},
      {"unreadable file",
       {"timeline", "/no/such/file.json", "-o", path("x.html")},
       "",
       2,
       "error: cannot read /no/such/file.json: no such file or directory"},
      {"a directory without an index",
       {"timeline", folder.string(), "-o", path("x.html")},
       "",
       2,
       "error: cannot read "},
      {"no output", {"timeline"}, EXCHANGE, 2, "error: "},
      {"unknown format", {"timeline", "-o", path("x.html"), "--format", "png"}, EXCHANGE, 2, "error: "},
      {"output cannot be written",
       {"timeline", "-o", path("no/such/folder/x.html")},
       EXCHANGE,
       3,
       "error: cannot write "},
  };
  for (const Outcome& outcome : cases) {
    SCOPED_TRACE(outcome.what);
    const ToolRun run = run_tool(outcome.arguments, outcome.input);
    EXPECT_EQ(run.status, outcome.status) << run.err;
    EXPECT_EQ(run.err.rfind(outcome.error, 0), 0u) << run.err;
  }
  // The failing cases that name a usable output name x.html, so one check after the loop shows
  // that none of them left a file behind. The case that succeeds writes p2p.html instead.
  EXPECT_FALSE(std::filesystem::exists(path("x.html")));
}

}  // namespace
