// The exit statuses, held to one table across every command, and the one
// judgement of a description: compose, verify --expect and timeline refuse
// the same descriptions with the same message and status.

#include "run_tool.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Sender 0 multicasts to 1 to 3, and tile 3 then forwards the words.
const std::string EXCHANGE = R"({"transfers": [
  {"name": "weights", "sender": 0, "receivers": [1, 2, 3], "words": 64, "source": "0x1000", "destination": "0x50000"},
  {"name": "relay", "sender": 3, "receivers": [1286], "words": 64, "source": "0x50000", "destination": "0x50100",
   "after": ["weights"]}
]})";

// A transfer of 4 words from `sender` to `receivers` (a JSON list) into
// `destination`, with the extra keys `more`.
std::string transfer(const std::string& name, int sender, const std::string& receivers, const std::string& destination,
                     const std::string& more = "") {
  // The pieces are joined without escaping: `receivers` goes in as bare JSON, and `more` must
  // bring its own leading comma, as in `, "after": ["a"]`, because it lands between the
  // destination's closing quote and the final brace.
  return R"({"name": ")" + name + R"(", "sender": )" + std::to_string(sender) + R"(, "receivers": )" + receivers +
         R"(, "words": 4, "source": "0x1000", "destination": ")" + destination + "\"" + more + "}";
}

// Puts the separator before every transfer but the first, so one transfer gets no comma and an
// empty list gives `{"transfers": []}`.
std::string description(const std::vector<std::string>& transfers) {
  std::string out = R"({"transfers": [)";
  for (std::size_t i = 0; i < transfers.size(); ++i) out += (i == 0 ? "" : ", ") + transfers[i];
  return out + "]}";
}

// GoogleTest constructs a new fixture for each test, so the two tests do not see each other's
// files, and the destructor removes the folder with its contents even after a failed ASSERT.
class ExitStatus : public testing::Test {
 protected:
  ExitStatus() {
    // The random suffix keeps test processes that run at the same time out of each other's
    // folders.
    folder_ = std::filesystem::temp_directory_path() / ("velquor-exit-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(folder_);
  }
  ~ExitStatus() override { std::filesystem::remove_all(folder_); }

  // Returns the path in the form a command line takes. A second call with the same name replaces
  // the earlier contents.
  std::string file(const std::string& name, const std::string& text) const {
    const std::string path = (folder_ / name).string();
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before a child process opens it.
    std::ofstream(path) << text;
    return path;
  }
  // Names a place in the folder without creating anything there, for files that the tool itself is
  // to write.
  std::string path(const std::string& name) const { return (folder_ / name).string(); }

 private:
  std::filesystem::path folder_;
};

// The table is 0 when the command did its work, 1 when it refused the request or verify had
// findings, 2 when the arguments or input could not be used, and 3 when the output could not be
// written. The same findings give 1 from verify but 0 from timeline, which draws them.
TEST_F(ExitStatus, EveryCommandKeepsTheTable) {
  const std::string exchange = file("exchange.json", EXCHANGE);
  const ToolRun composed = run_tool({"compose", exchange, "--format", "json"});
  // Later rows verify this document, so a failed compose stops the test here instead of failing
  // those rows for an unrelated reason.
  ASSERT_EQ(composed.status, 0) << composed.err;
  const std::string programs = file("composed.json", composed.out);
  const std::string p2p_rows = file("p2p.json", run_tool({"p2p", "0", "1286", "--words", "3", "--format", "json"}).out);
  // Well-formed JSON that is refused for its meaning: the single transfer waits for itself. It
  // separates status 1 from the status 2 of text that does not parse.
  const std::string cycle = file("cycle.json", description({transfer("a", 0, "[1]", "0x50000", R"(, "after": ["a"])")}));
  // Four broadcasts: 5888 roles, more than an SVG draws.
  std::vector<std::string> broadcasts;
  for (int s = 0; s < 4; ++s) {
    std::string others = "[";
    // A sender is left out of its own receivers, which leaves 1471 of them. With the sender that
    // makes 1472 roles a broadcast, and 4 * 1472 = 5888.
    for (int r = 0; r < 1472; ++r) {
      if (r == s) continue;
      // The test is on the text so far and not on `r`: for sender 0 the first receiver added is 1,
      // and a check for `r > 0` would produce `[,1`.
      if (others.size() > 1) others += ',';
      others += std::to_string(r);
    }
    const std::string digit = std::to_string(s);
    // The destinations are 0x50000, 0x50010, 0x50020 and 0x50030, 16 bytes apart, which is exactly
    // 4 words of 4 bytes. Closer together they would overlap on the shared receivers, and the
    // description would be refused with 1 before the SVG limit could give 2.
    broadcasts.push_back(
        transfer(std::string("b").append(digit), s, others + "]", std::string("0x500").append(digit).append("0")));
  }
  const std::string many = file("many.json", description(broadcasts));
  // Shared by two rows that differ in the packet address alone, so the change from status 0 at
  // 0x50168 to 1 at 0x50164 comes from that address.
  const std::vector<std::string> host_to_tile{"host-to-tile", "--tile",  "0",    "--tile-address", "0x50120",
                                              "--host-offset", "0x40", "--bytes", "0x40"};
  // Takes `base` by value, so the shared argument list stays unchanged for the next row.
  const auto with = [](std::vector<std::string> base, const std::vector<std::string>& more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
  };
  const struct {
    const char* what;
    std::vector<std::string> arguments;
    std::string input;
    int status;
    // Rows that leave this out get null, and their standard output is collected through a pipe.
    // `/dev/full` can be opened but fails writes for lack of space, so those rows test an error at
    // writing, not at opening.
    const char* output_file = nullptr;
  } cases[] = {
      {"p2p: done", {"p2p", "0", "1286", "--words", "3"}, "", 0},
      {"p2p: refused", {"p2p", "0", "1", "--words", "0"}, "", 1},
      {"p2p: not a number", {"p2p", "0", "x", "--words", "3"}, "", 2},
      {"p2p: output not written", {"p2p", "0", "1286", "--words", "3"}, "", 3, "/dev/full"},
      {"multicast: refused", {"multicast", "0", "--to", "5,5", "--words", "3"}, "", 1},
      {"multicast: missing argument", {"multicast", "0", "--words", "3"}, "", 2},
      {"host-to-tile: done", with(host_to_tile, {"--packet-address", "0x50168"}), "", 0},
      {"host-to-tile: refused", with(host_to_tile, {"--packet-address", "0x50164"}), "", 1},
      {"xreq: unknown wrap", {"xreq", "--tile", "0x104", "--packet-address", "0x50120", "--wrap", "x"}, "", 2},
      {"topology: refused", {"topology", "1472"}, "", 1},
      {"disasm: not a word", {"disasm", "0xZZ"}, "", 2},
      {"batch: done", {"batch"}, "{\"command\":\"topology\",\"tiles\":[5]}\n", 0},
      {"batch: a line refused", {"batch"}, "{\"command\":\"p2p\",\"sender\":0,\"receiver\":1,\"words\":0}\n", 1},
      {"batch: a line not JSON", {"batch"}, "{\n", 2},
      {"batch: output not written", {"batch"}, "{\"command\":\"topology\",\"tiles\":[5]}\n", 3, "/dev/full"},
      {"compose: done", {"compose", exchange}, "", 0},
      {"compose: refused", {"compose", cycle}, "", 1},
      {"compose: not JSON", {"compose"}, "{", 2},
      {"compose: output not written", {"compose", exchange}, "", 3, "/dev/full"},
      {"compose: a cache it cannot write", {"compose", exchange, "--cache", "/dev/null/cache"}, "", 0},
      {"compose: an empty cache name", {"compose", exchange, "--cache", ""}, "", 2},
      {"batch: an empty cache name", {"batch", "--cache", ""}, "", 2},
      {"verify: clean", {"verify", programs, "--expect", exchange}, "", 0},
      {"verify: findings", {"verify", p2p_rows}, "", 1},
      {"verify: description refused", {"verify", programs, "--expect", cycle}, "", 1},
      {"verify: not JSON", {"verify"}, "garbage", 2},
      {"verify: output not written", {"verify", programs}, "", 3, "/dev/full"},
      {"timeline: done", {"timeline", exchange, "-o", path("a.html")}, "", 0},
      {"timeline: findings drawn", {"timeline", p2p_rows, "-o", path("b.html")}, "", 0},
      {"timeline: refused", {"timeline", cycle, "-o", path("c.html")}, "", 1},
      {"timeline: more roles than an SVG draws", {"timeline", many, "--format", "svg", "-o", path("d.svg")}, "", 2},
      {"timeline: output not written", {"timeline", exchange, "-o", "/dev/full"}, "", 3},
      {"help", {"help", "compose"}, "", 0},
      {"unknown command", {"pp2"}, "", 2},
      {"unknown option", {"compose", "--colour"}, "", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ToolRun run = run_tool(c.arguments, c.input, {}, c.output_file);
    // An EXPECT, so one wrong status does not hide the rows after it; the tool's own error text is
    // added to the failure.
    EXPECT_EQ(run.status, c.status) << run.err;
  }
}

// Each description is refused before any schedule or finding: the same line
// on standard error and status 1 from every command that reads one, or
// status 2 from every command when it cannot be read at all.
TEST_F(ExitStatus, ADescriptionIsJudgedTheSameByEveryCommand) {
  // These programs belong to EXCHANGE and not to the descriptions below. If verify compared the
  // two before judging the description, it would report findings on standard output, which has to
  // stay empty.
  const ToolRun composed = run_tool({"compose", file("exchange.json", EXCHANGE), "--format", "json"});
  ASSERT_EQ(composed.status, 0) << composed.err;
  const std::string programs = file("composed.json", composed.out);
  // Writes 16 bytes from 0x50000 on tile 1. The overlap case sets a second transfer at 0x50008 on
  // the same tile, halfway into that range.
  const std::string a = transfer("a", 0, "[1]", "0x50000");
  const struct {
    const char* what;
    std::string description;
    int status;
    // The start of the message without the file name. Rows may begin with "error: " or leave it
    // out, since the loop below removes it. In the unparsable row the text is 15 characters long,
    // so column 16 is the end of the input.
    const char* error;
  } cases[] = {
      {"after itself", description({transfer("a", 0, "[1]", "0x50000", R"(, "after": ["a"])")}), 1,
       "error: transfer 0 (\"a\"): after: a cycle through after: transfer 0 (\"a\") after transfer 0 (\"a\")"},
      {"two after each other",
       description({transfer("a", 0, "[1]", "0x50000", R"(, "after": ["b"])"),
                    transfer("b", 2, "[3]", "0x50000", R"(, "after": ["a"])")}),
       1,
       "error: transfer 0 (\"a\"): after: a cycle through after: transfer 0 (\"a\") after transfer 1 (\"b\") after "
       "transfer 0 (\"a\")"},
      {"after naming no transfer", description({transfer("a", 0, "[1]", "0x50000", R"(, "after": ["zz"])")}), 1,
       "error: transfer 0 (\"a\"), key \"after\": \"zz\" names no transfer"},
      {"a repeated name", description({a, transfer("a", 2, "[3]", "0x50000")}), 1,
       "error: transfer 1 (\"a\"), key \"name\": the name is also that of transfer 0"},
      {"8193 words",
       R"({"transfers": [{"name": "big", "sender": 0, "receivers": [1], "words": 8193, "source": 0, "destination": "0x50000"}]})",
       1, "error: transfer 0 (\"big\"): words: 8193 words; a transfer moves 1 to 8192 words"},
      {"overlapping destinations", description({a, transfer("b", 2, "[1]", "0x50008")}), 1,
       "error: transfer 1 (\"b\"): destination: its destination range overlaps that of transfer 0 (\"a\") on "
       "receiving tile 1"},
      {"a send from memory another transfer writes",
       description({transfer("in", 0, "[1]", "0x51000"),
                    R"({"name": "out", "sender": 1, "receivers": [2], "words": 4, "source": "0x51000", "destination": "0x50000"})"}),
       1, "error: transfer 1 (\"out\"): source: it sends from memory that transfer 0 (\"in\") writes on tile 1"},
      {"a sender off the board", description({transfer("far", 1472, "[1]", "0x50000")}), 1,
       "error: transfer 0 (\"far\"): sender: tile 1472 is not on the board"},
      {"an unknown key", description({transfer("a", 0, "[1]", "0x50000", R"(, "colour": 1)")}), 2,
       "transfer 0 (\"a\"), key \"colour\""},
      {"not JSON", "{\"transfers\": [", 2, "line 1, column 16: expected a value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The three commands read this same path, which makes their messages comparable word for word;
    // the next case overwrites it.
    const std::string refused = file("refused.json", c.description);
    const ToolRun compose = run_tool({"compose", refused});
    const ToolRun verify = run_tool({"verify", programs, "--expect", refused});
    const ToolRun timeline = run_tool({"timeline", refused, "-o", path("x.html")});
    // What cannot be read and what is refused are named by the file.
    std::string_view reason = c.error;
    // Drops the 7 characters of "error: " so that the file name can go between prefix and reason:
    // `error: transfer 0 ...` becomes `error: <path>/refused.json: transfer 0 ...`.
    if (reason.starts_with("error: ")) reason.remove_prefix(7);
    const std::string error = "error: " + refused + ": " + std::string(reason);
    EXPECT_EQ(compose.status, c.status);
    // `rfind` from position 0 matches at the start only, so compose may add text after the
    // expected reason.
    EXPECT_EQ(compose.err.rfind(error, 0), 0u) << compose.err;
    EXPECT_EQ(compose.out, "");
    EXPECT_EQ(verify.status, c.status);
    // Full equality, unlike the prefix check on compose: whatever follows the reason must agree
    // between the commands too.
    EXPECT_EQ(verify.err, compose.err);
    EXPECT_EQ(verify.out, "");
    EXPECT_EQ(timeline.status, c.status);
    EXPECT_EQ(timeline.err, compose.err);
  }
}

}  // namespace
