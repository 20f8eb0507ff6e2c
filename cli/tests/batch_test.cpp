// End-to-end tests of the batch's `compose` and `verify` requests: their
// answers are the documents `velquor compose` and `velquor verify` print, and
// their faults carry the tools' messages and statuses.

#include "batch.hpp"
#include "run_tool.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

namespace {

using json = nlohmann::json;

// Each test sends a `batch` run JSON requests, one per line, and checks the answer lines that come
// back in the same order. Where a standalone command does the same work, the test runs that too
// and takes its output, message or status as the expected value, so a change of wording or format
// has to reach both. Small helpers build the request lines and split the output. The last test
// calls run_batch in process, through a stream buffer that can see what has been answered whenever
// more input is asked for.
const std::string EXCHANGE = R"({"transfers": [
  {"name": "weights", "sender": 0, "receivers": [1, 2, 3], "words": 64, "source": "0x1000", "destination": "0x50000"},
  {"name": "forward", "sender": 3, "receivers": [1286], "words": 64, "source": "0x50000", "destination": "0x50000",
   "after": ["weights"]}
]})";

// Composed without search, its horizon is one cycle longer than the optimum
// the default effort finds.
const std::string SIX = R"({"transfers": [
  {"sender": 0, "receivers": [1, 5], "words": 100, "source": "0x1000", "destination": "0x50000"},
  {"sender": 1, "receivers": [8, 18], "words": 101, "source": "0x1000", "destination": "0x50400"},
  {"sender": 2, "receivers": [15, 31], "words": 102, "source": "0x1000", "destination": "0x50800"},
  {"sender": 3, "receivers": [22, 4], "words": 103, "source": "0x1000", "destination": "0x50c00"},
  {"sender": 4, "receivers": [29, 17], "words": 104, "source": "0x1000", "destination": "0x51000"},
  {"sender": 5, "receivers": [36, 30], "words": 105, "source": "0x1000", "destination": "0x51400"}
]})";

// Parsing the description embeds it as a JSON object rather than a string, and dump() puts the
// whole request on one line, dropping the line breaks of literals such as EXCHANGE. The options
// become top-level keys beside "command". No newline is added, so callers append one. Parsing also
// merges repeated keys, so a request that needs a duplicate key must be written out as raw text.
std::string compose_line(const std::string& description, const json& options = json::object()) {
  json request{{"command", "compose"}, {"description", json::parse(description)}};
  request.update(options);
  return request.dump();
}

// Only text ended by a newline counts as an answer: "{}\n{}" yields one element, so the size
// checks in the tests also notice a last answer left unterminated. Output that is not JSON makes
// parse throw, which fails the test.
std::vector<json> answers(const std::string& out) {
  std::vector<json> lines;
  std::size_t start = 0;
  for (std::size_t end = out.find('\n'); end != std::string::npos; end = out.find('\n', start = end + 1)) {
    lines.push_back(json::parse(out.substr(start, end - start)));
  }
  return lines;
}

// Gets real rows by running a multicast request through the batch. If that request fails, its
// answer has no "rows" and at() throws, so the calling test fails here rather than verifying
// nothing.
json multicast_rows() {
  const ToolRun planned = run_tool({"batch"}, R"({"command":"multicast","sender":0,"to":[274,1286],"words":3})"
                                              "\n");
  return json::parse(planned.out).at("rows");
}

// The temporary stream is destroyed at the end of its statement, which flushes and closes the file
// before the path reaches a child process. A second call with the same name overwrites the first
// file.
std::string written_file(const std::string& name, const std::string& text) {
  const std::string path = testing::TempDir() + name;
  std::ofstream(path) << text;
  return path;
}

TEST(BatchCompose, AnswersWithTheToolsDocument) {
  // Each case gives the same settings in both spellings, as JSON keys and as command-line options.
  // The last one also shows that effort may be a hex string and that a thread count leaves the
  // bytes alike.
  const struct {
    json options;
    std::vector<std::string> tool_options;
  } cases[] = {
      {json::object(), {}},
      {{{"effort", 0}}, {"--effort", "0"}},
      {{{"effort", "0x0"}, {"jobs", 2}}, {"--effort", "0", "--jobs", "2"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments{"compose", "--format", "json", "-q"};
    arguments.insert(arguments.end(), c.tool_options.begin(), c.tool_options.end());
    // SIX is used because its result depends on the effort: a batch that ignored the key would
    // differ from the tool in one of the cases.
    const ToolRun tool = run_tool(arguments, SIX);
    ASSERT_EQ(tool.status, 0) << tool.err;
    const ToolRun batch = run_tool({"batch"}, compose_line(SIX, c.options) + "\n");
    EXPECT_EQ(batch.status, 0) << c.options;
    EXPECT_EQ(batch.out, tool.out) << c.options;
  }
}

TEST(BatchVerify, AnswersWithTheToolsReportFindingsOrNot) {
  const ToolRun composed = run_tool({"batch"}, compose_line(EXCHANGE) + "\n");
  ASSERT_EQ(composed.status, 0) << composed.out;
  const json programs = json::parse(composed.out).at("programs");
  const std::string document = written_file("batch_composed.json", composed.out);
  json other = json::parse(EXCHANGE);
  // The programs were composed for 64 words in "forward", so expecting 32 must produce findings.
  other["transfers"][1]["words"] = 32;
  for (const json& expect : {json::parse(EXCHANGE), other}) {
    const json request{{"command", "verify"}, {"programs", programs}, {"expect", expect}};
    const ToolRun batch = run_tool({"batch"}, request.dump() + "\n");
    // The tool reads the whole composed document from a file, while the request above carries only
    // its "programs"; both must lead to the same report.
    const ToolRun tool = run_tool(
        {"verify", document, "--format", "json", "--expect", written_file("batch_expect.json", expect.dump())});
    // Findings are an answer: the line's status stays 0, where the tool exits 1.
    EXPECT_EQ(tool.status, expect == other ? 1 : 0);
    EXPECT_EQ(batch.status, 0);
    EXPECT_EQ(batch.out, tool.out);
    EXPECT_EQ(json::parse(batch.out).at("clean"), expect != other);
  }

  // Rows are verified here without "expect", so the report rests on the rows alone.
  const json rows{{"command", "verify"}, {"rows", multicast_rows()}};
  const ToolRun checked = run_tool({"batch"}, rows.dump() + "\n");
  EXPECT_EQ(checked.status, 0);
  EXPECT_EQ(json::parse(checked.out).at("clean"), true) << checked.out;
}

// A description the tool refuses is refused by both requests with the tool's
// message and status: 1 when it is read and refused, 2 when it cannot be read.
TEST(BatchDocuments, DescriptionFaultsHaveTheToolsMessageAndStatus) {
  // The status 1 cases are well formed but describe an impossible exchange: an "after" naming no
  // transfer, and zero words. The status 2 cases fail earlier, on a value that is no number, an
  // unknown key, or a document that is not an object.
  const struct {
    std::string description;
    int status;
  } cases[] = {
      {R"({"transfers": [{"sender": 0, "receivers": [1], "words": 1, "source": 0, "destination": 0,
                          "after": ["x"]}]})",
       1},
      {R"({"transfers": [{"sender": 0, "receivers": [1], "words": 0, "source": 0, "destination": 0}]})", 1},
      {R"({"transfers": [{"sender": 0, "receivers": [1], "words": "abc", "source": 0, "destination": 0}]})", 2},
      {R"({"transfers": [{"sender": 0, "receivers": [1], "words": 1, "source": 0, "destination": 0, "colour": 1}]})",
       2},
      {"[]", 2},
  };
  for (const auto& c : cases) {
    const ToolRun tool = run_tool({"compose", "-q"}, c.description);
    ASSERT_EQ(tool.status, c.status) << c.description;
    ASSERT_EQ(tool.err.rfind("error: ", 0), 0u) << tool.err;
    // For "error: bad\n", 11 characters long, this takes 3 characters from offset 7, giving "bad".
    const std::string message = tool.err.substr(7, tool.err.size() - 8);  // less "error: " and the newline
    // The empty program list is valid, which leaves the description as the only fault in the
    // request.
    const json verify{{"command", "verify"}, {"programs", json::array()}, {"expect", json::parse(c.description)}};
    const ToolRun batch = run_tool({"batch"}, compose_line(c.description) + "\n" + verify.dump() + "\n");
    EXPECT_EQ(batch.status, c.status);
    const std::vector<json> lines = answers(batch.out);
    ASSERT_EQ(lines.size(), 2u) << batch.out;
    for (std::size_t line = 0; line < 2; ++line) {
      EXPECT_EQ(lines[line].at("line"), line + 1);
      EXPECT_EQ(lines[line].at("status"), c.status);
      // What the tool cannot read or refuses it names by its input, where
      // the batch, which has none, keeps the reader's own subject.
      std::string error = lines[line].at("error");
      constexpr std::string_view SUBJECT = "the description: ";
      // The subject is replaced when present, and otherwise the prefix is simply added, so "the
      // description: X" and a bare "X" both become "standard input: X".
      if (error.starts_with(SUBJECT)) error.erase(0, SUBJECT.size());
      error.insert(0, "standard input: ");
      EXPECT_EQ(error, message);
    }
  }
}

TEST(BatchDocuments, RequestFaultsAreUsageErrors) {
  const std::string description = R"({"transfers":[]})";
  // Raw literals serve where compose_line cannot build the fault, such as a missing description or
  // a key given twice. The numeric cases sit just outside a limit: 1025 threads where 1024 is the
  // most, and a hex value too wide for 64 bits.
  const std::vector<std::pair<std::string, std::string>> cases{
      {compose_line(description, {{"colour", 1}}), "'colour' is not an argument of compose"},
      {R"({"command":"verify","rows":[],"expect":{"transfers":[]},"colour":1})", "'colour' is not an argument of verify"},
      {R"({"command":"compose","effort":0})", "description is required"},
      {compose_line(description, {{"effort", -1}}), "'effort': -1 is not an unsigned integer"},
      {compose_line(description, {{"effort", "0x1FFFFFFFFFFFFFFFF"}}),
       "'effort': '0x1FFFFFFFFFFFFFFFF' is out of range (0 to 18446744073709551615)"},
      {compose_line(description, {{"jobs", 1025}}), "'jobs': '1025' is out of range (0 to 1024)"},
      {R"({"command":"compose","description":{"transfers":[{"sender":0,"words":1,"words":2}]}})",
       "key 'words' given twice"},
      {R"({"command":"verify"})", "programs or rows is required"},
      {R"({"command":"verify","programs":[],"rows":[]})", "give programs or rows, not both"},
      {R"({"command":"verify","rows":[{"logical_tile":0,"words":["xyz"]}]})",
       R"(rows[0], key "words", word 0: "xyz" is not a word (up to 8 hex digits))"},
      {R"({"command":"verify","programs":{}})", R"(key "programs": expected an array, got object)"},
  };
  // All the faults go into one run, which also shows that a refused line does not stop the ones
  // after it.
  std::string input;
  for (const auto& [line, error] : cases) input += line + "\n";
  const ToolRun batch = run_tool({"batch"}, input);
  EXPECT_EQ(batch.status, 2);
  const std::vector<json> lines = answers(batch.out);
  ASSERT_EQ(lines.size(), cases.size()) << batch.out;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Comparing whole objects also rejects an answer with extra keys.
    EXPECT_EQ(lines[i], (json{{"line", i + 1}, {"status", 2}, {"error", cases[i].second}})) << cases[i].first;
  }
}

TEST(BatchDocuments, JobsAnswerInLineOrder) {
  const ToolRun composed = run_tool({"batch"}, compose_line(EXCHANGE) + "\n");
  ASSERT_EQ(composed.status, 0);
  const json verify{{"command", "verify"}, {"rows", multicast_rows()}};
  const std::vector<std::string> lines{
      compose_line(EXCHANGE),
      verify.dump(),
      R"({"command":"p2p","sender":0,"receiver":1286,"words":3})",
      compose_line(R"({"transfers":[{"sender":0,"receivers":[1],"words":0,"source":0,"destination":0}]})"),
      R"({"command":"verify"})",
  };
  // More lines than one block of two threads holds, within one pipe buffer:
  // run_tool writes its input in one blocking call before it drains output.
  std::string input;
  // Thirty copies of the five requests make 150 lines, mixing successes with failures of status 1
  // and 2.
  for (int copy = 0; copy < 30; ++copy) {
    for (const std::string& line : lines) input += line + "\n";
  }
  ASSERT_LT(input.size(), 65536u);
  const ToolRun alone = run_tool({"batch"}, input);
  const ToolRun crew = run_tool({"batch", "--jobs", "2"}, input);
  // The run reports the highest status among its lines, here the 2 of the verify request without
  // programs.
  EXPECT_EQ(alone.status, 2);
  EXPECT_EQ(crew.status, alone.status);
  EXPECT_EQ(crew.out, alone.out);
  const std::vector<json> answered = answers(alone.out);
  ASSERT_EQ(answered.size(), 150u);
  // Index 145 is 5 * 29, the first request of the last copy; the indexes after it follow the order
  // of `lines`. Error answers carry their line number, counted from 1, so index 148 says 149.
  EXPECT_EQ(answered[145], json::parse(composed.out));
  EXPECT_EQ(answered[146].at("clean"), true);
  EXPECT_EQ(answered[148].at("line"), 149);
  EXPECT_EQ(answered[149].at("line"), 150);
}

// A client that sends one line and waits for its answer before the next:
// nothing more is there to read until the answers so far are out.
class Conversation : public std::streambuf {
 public:
  // Keeps a reference to the output stream, which must outlive this object.
  Conversation(std::vector<std::string> lines, const std::ostringstream& out)
      : lines_(std::move(lines)), out_(out) {}

  /// Whether every line's answer was out before the next line was asked for.
  [[nodiscard]] bool answered_in_turn() const { return in_turn_; }

 protected:
  // The stream calls this once the current line is used up, which is the moment the batch asks for
  // more. By then the output must hold one newline per line handed out: none at the first call,
  // one at the second. The check comes before the end-of-input test, so the last answer is covered
  // too.
  int_type underflow() override {
    const auto answered = static_cast<std::size_t>(std::ranges::count(out_.str(), '\n'));
    // Once false, the flag stays false, so a later match cannot hide an early miss.
    in_turn_ = in_turn_ && answered == next_;
    if (next_ == lines_.size()) return traits_type::eof();
    line_ = lines_[next_++] + "\n";
    // The get area points into line_, which is why the text is a member and is replaced only after
    // it has been read.
    setg(line_.data(), line_.data(), line_.data() + line_.size());
    return traits_type::to_int_type(line_.front());
  }
  std::streamsize showmanyc() override { return 0; }  // more may come, or not yet

 private:
  std::vector<std::string> lines_;
  const std::ostringstream& out_;
  std::string line_;
  // Lines handed out so far, and so the number of answers due.
  std::size_t next_ = 0;
  bool in_turn_ = true;
};

TEST(BatchDocuments, EachAnswerIsOutBeforeTheNextLineIsAwaited) {
  const velquor::Topology topology = velquor::Topology::quarn();
  std::ostringstream out;
  // The third line is not JSON: it must be answered in turn like the others, and it gives the run
  // its status of 2.
  Conversation client({compose_line(EXCHANGE), R"({"command":"p2p","sender":0,"receiver":1286,"words":3})",
                       "not json", compose_line(EXCHANGE)},
                      out);
  std::istream in(&client);
  EXPECT_EQ(velquor::cli::run_batch(in, out, topology), 2);
  EXPECT_TRUE(client.answered_in_turn());
  EXPECT_EQ(answers(out.str()).size(), 4u);
}

}  // namespace
