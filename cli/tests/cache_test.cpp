// End-to-end tests of `--cache DIR` on `compose` and `batch`, and of the
// batch's composing once: the same bytes as composing again, an entry used
// only when it is whole and its own, and one entry per description and effort.

#include "run_tool.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// "forward" sends from 0x50000 on tile 3, the address where "weights" puts its words there, so it
// names "weights" in "after". "reply" depends on nothing by name. The digit and key spellings here
// matter only in contrast with EXCHANGE_RESPELLED.
const std::string EXCHANGE = R"({"transfers": [
  {"name": "weights", "sender": 0, "receivers": [1, 2, 3], "words": 64, "source": "0x1000", "destination": "0x50000"},
  {"name": "forward", "sender": 3, "receivers": [1286], "words": 64, "source": "0x50000", "destination": "0x50000",
   "after": ["weights"]},
  {"name": "reply", "sender": 1286, "receivers": [0], "words": 16, "source": "0x2000", "destination": "0x50000"}
]})";

// EXCHANGE spelled otherwise: numbers in decimal, another layout. Its
// canonical form is EXCHANGE's.
const std::string EXCHANGE_RESPELLED =
    R"({"transfers":[{"name":"weights","sender":"0","receivers":"1-3","words":64,"source":4096,"destination":327680},)"
    R"({"name":"forward","sender":3,"receivers":1286,"words":"0x40","source":"0x50000","destination":"0x50000","after":["weights"]},)"
    R"({"name":"reply","sender":1286,"receivers":[0],"words":16,"source":"0x2000","destination":"0x50000"}]})";

// Differs from EXCHANGE in its transfers and not only in spelling, so it must get a cache entry of
// its own. The destinations lie 0x400 bytes apart, while the longest transfer takes 102 * 4 = 408
// bytes (0x198), so the ranges do not overlap.
const std::string OTHER = R"({"transfers": [
  {"sender": 0, "receivers": [1, 5], "words": 100, "source": "0x1000", "destination": "0x50000"},
  {"sender": 1, "receivers": [8, 18], "words": 101, "source": "0x1000", "destination": "0x50400"},
  {"sender": 2, "receivers": [15, 31], "words": 102, "source": "0x1000", "destination": "0x50800"}
]})";

// A cache directory of its own for each test.
class Cache : public testing::Test {
 protected:
  void SetUp() override {
    // The directory is named after the running test, so tests run side by side do not share
    // entries. Leftovers of an interrupted run are removed, but the directory is not created: the
    // tool has to do that on its first use.
    const auto* test = testing::UnitTest::GetInstance()->current_test_info();
    directory_ = fs::path(testing::TempDir()) / (std::string("cache-") + test->name());
    fs::remove_all(directory_);
  }
  void TearDown() override { fs::remove_all(directory_); }

  [[nodiscard]] std::string dir() const { return directory_.string(); }

  // A directory that does not exist counts as no entries, which the batch runs without a cache
  // rely on. Whatever file lies in it is counted, so a temporary file left behind by a write would
  // show up in the size checks too.
  [[nodiscard]] std::vector<fs::path> entries() const {
    std::vector<fs::path> found;
    if (!fs::exists(directory_)) return found;
    for (const auto& file : fs::directory_iterator(directory_)) found.push_back(file.path());
    return found;
  }

  [[nodiscard]] std::string file(const std::string& name, const std::string& text) const {
    const std::string path = testing::TempDir() + name;
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // path is handed to a tool run.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

 private:
  fs::path directory_;
};

// Binary mode keeps each byte as stored, since entries are compared byte for byte. A file that
// cannot be opened reads as an empty string.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A file keeps its inode while it is read; the cache replaces an entry by a
// rename, which gives a new one.
ino_t inode(const fs::path& path) {
  struct stat status {};
  // Zero stands for a failed stat, so an entry that has vanished compares unequal to the inode
  // noted earlier.
  return ::stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// Parsing and dumping the description drops its line breaks, which would otherwise split the
// request, as a batch reads one request per line. The options become top-level keys beside
// "command" and "description".
std::string compose_line(const std::string& description, const json& options = json::object()) {
  json request{{"command", "compose"}, {"description", json::parse(description)}};
  request.update(options);
  return request.dump() + "\n";
}

TEST_F(Cache, MissThenHitGiveTheBytesOfComposing) {
  const struct {
    const char* what;
    std::vector<std::string> arguments;
  } forms[] = {
      {"json", {"--format", "json", "compose"}},
      {"text with the chain, the wait and the programs", {"compose", "--why", "--programs"}},
  };
  for (const auto& form : forms) {
    SCOPED_TRACE(form.what);
    // Each form starts without a cache; otherwise the entry left by the form before it would upset
    // the miss and the count of one.
    fs::remove_all(dir());
    const ToolRun plain = run_tool(form.arguments, EXCHANGE);
    ASSERT_EQ(plain.status, 0) << plain.err;
    std::vector<std::string> cached_arguments = form.arguments;
    // The plain run is made without these options, so the comparisons below also show that they
    // leave standard output unchanged. The note of a hit is looked for on standard error.
    cached_arguments.insert(cached_arguments.end(), {"--cache", dir(), "--timings", "-q"});

    const ToolRun miss = run_tool(cached_arguments, EXCHANGE);
    ASSERT_EQ(miss.status, 0) << miss.err;
    EXPECT_EQ(miss.out, plain.out);
    EXPECT_EQ(miss.err.find("cache hit"), std::string::npos) << miss.err;
    ASSERT_EQ(entries().size(), 1u);
    const fs::path entry = entries().front();
    // Equal content could not tell an entry left alone from one written again with the same bytes;
    // the inode can.
    const ino_t written = inode(entry);

    const ToolRun hit = run_tool(cached_arguments, EXCHANGE);
    ASSERT_EQ(hit.status, 0) << hit.err;
    EXPECT_EQ(hit.out, plain.out);
    EXPECT_NE(hit.err.find("cache hit"), std::string::npos) << hit.err;
    EXPECT_EQ(inode(entry), written) << "a hit must not write the entry again";
  }
}

// The key is the canonical description and the effort: another spelling of
// one description and another thread count share an entry, another effort
// or another description has its own.
TEST_F(Cache, KeyHoldsTheCanonicalDescriptionAndTheEffort) {
  const auto compose = [&](const std::string& description, const std::vector<std::string>& options) {
    std::vector<std::string> arguments{"--format", "json", "compose", "--cache", dir(), "--timings", "-q"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    return run_tool(arguments, description);
  };
  // This run fills the cache with the one entry that the first cases below are expected to hit.
  const ToolRun first = compose(EXCHANGE, {"--jobs", "1"});
  ASSERT_EQ(first.status, 0) << first.err;
  // The cases build on each other, so their order matters: entries is the running total after the
  // case. It stays 1 while only threads, spelling or the explicit default effort vary, becomes 2
  // with effort 0, stays 2 when that is repeated, and becomes 3 with OTHER.
  const struct {
    const char* what;
    std::string description;
    std::vector<std::string> options;
    bool hit;
    std::size_t entries;
  } cases[] = {
      {"another thread count", EXCHANGE, {"--jobs", "2"}, true, 1},
      {"another spelling", EXCHANGE_RESPELLED, {}, true, 1},
      {"the default effort given", EXCHANGE, {"--effort", "50000"}, true, 1},
      {"another effort", EXCHANGE, {"--effort", "0"}, false, 2},
      {"that effort again", EXCHANGE, {"--effort", "0"}, true, 2},
      {"another description", OTHER, {}, false, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ToolRun run = compose(c.description, c.options);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("cache hit") != std::string::npos, c.hit) << run.err;
    EXPECT_EQ(entries().size(), c.entries);
    // The reference is composed with the same options but no cache, so a hit is held to what a new
    // composition of this very spelling would print.
    std::vector<std::string> plain{"--format", "json", "compose"};
    plain.insert(plain.end(), c.options.begin(), c.options.end());
    EXPECT_EQ(run.out, run_tool(plain, c.description).out);
  }
}

// An entry that is not whole, or not this key's, is a miss: the output is
// composed again, byte for byte, and the entry written again whole.
TEST_F(Cache, DamagedEntriesAreComposedAgainAndRewritten) {
  const std::vector<std::string> arguments{"--format", "json", "compose", "--cache", dir(), "--timings", "-q"};
  const ToolRun first = run_tool(arguments, EXCHANGE);
  ASSERT_EQ(first.status, 0) << first.err;
  ASSERT_EQ(entries().size(), 1u);
  const fs::path entry = entries().front();
  const std::string good = read_file(entry);
  const std::size_t document = good.find("{\"horizon\"");
  ASSERT_NE(document, std::string::npos);
  const auto changed = [&](std::size_t at, char to) {
    std::string text = good;
    text[at] = to;
    return text;
  };
  const std::size_t digit = good.find_first_of("123456789", document);
  // The lengths' line with the document's length far past the file's end.
  const std::size_t lengths = good.find('\n') + 1;
  const std::size_t document_length = good.find(' ', good.find(' ', lengths) + 1) + 1;
  const std::string too_long = good.substr(0, document_length) + "18446744073709551615" +
                               good.substr(good.find(' ', document_length));
  const struct {
    const char* what;
    std::string entry;
  } cases[] = {
      {"truncated in its document", good.substr(0, document + (good.size() - document) / 2)},
      {"truncated in its header", good.substr(0, 30)},
      {"empty", ""},
      {"a digit of its document changed", changed(digit, good[digit] == '9' ? '8' : '9')},
      {"a byte of its key changed", changed(good.find("effort 50000") + 7, '6')},
      {"a byte appended", good + "x"},
      {"a length past the file", too_long},
      {"not an entry", "{\"horizon\": 1}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(entry, c.entry);
    const ToolRun run = run_tool(arguments, EXCHANGE);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("cache hit"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, first.out);
    EXPECT_EQ(read_file(entry), good);
  }
}

// The JSON form streams its document into the entry as it writes it out;
// the text form, the batch and Python store the document they hold. Every
// road writes the same entry, and each reads the entry another wrote.
TEST_F(Cache, EveryRoadWritesAndReadsOneEntry) {
  const struct {
    const char* what;
    std::vector<std::string> arguments;
    std::string input;
  } roads[] = {
      {"json", {"--format", "json", "compose", "--cache", dir(), "--timings", "-q"}, EXCHANGE},
      {"text", {"compose", "--cache", dir(), "--timings", "-q"}, EXCHANGE},
      {"batch", {"batch", "--cache", dir()}, compose_line(EXCHANGE)},
  };
  std::string written;
  for (const auto& road : roads) {
    SCOPED_TRACE(road.what);
    fs::remove_all(dir());
    ASSERT_EQ(run_tool(road.arguments, road.input).status, 0);
    ASSERT_EQ(entries().size(), 1u);
    const std::string entry = read_file(entries().front());
    if (written.empty()) written = entry;
    EXPECT_EQ(entry, written);
  }
  for (const auto& road : roads) {
    SCOPED_TRACE(road.what);
    const ino_t before = inode(entries().front());
    const ToolRun run = run_tool(road.arguments, road.input);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(inode(entries().front()), before) << "a hit must not write the entry again";
  }
}

TEST_F(Cache, AnUnwritableCacheWarnsAndComposes) {
  // A path below a regular file cannot become a directory for any user, whereas permission bits
  // would not stop root.
  const std::string blocked = file("cache-blocked", "a file, not a directory");
  const ToolRun plain = run_tool({"--format", "json", "compose"}, EXCHANGE);
  const ToolRun run = run_tool({"--format", "json", "compose", "--cache", blocked + "/entries", "-q"}, EXCHANGE);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, plain.out);
  EXPECT_NE(run.err.find("warning: cannot create the cache directory"), std::string::npos) << run.err;
}

// A batch of repeated requests (spelled otherwise, with other thread counts,
// between other requests) answers each with the document `compose` prints
// for it, on any number of threads, with a cache or without, and keeps one
// entry per distinct composition.
TEST_F(Cache, BatchComposesEachRequestOnceWithTheBytesOfComposing) {
  const std::string exchange_json = run_tool({"--format", "json", "compose"}, EXCHANGE).out;
  const std::string quick_json = run_tool({"--format", "json", "compose", "--effort", "0"}, EXCHANGE).out;
  const std::string other_json = run_tool({"--format", "json", "compose"}, OTHER).out;
  std::string requests;
  std::string expected;
  for (int round = 0; round < 3; ++round) {
    requests += compose_line(EXCHANGE) + compose_line(EXCHANGE_RESPELLED, {{"jobs", 2}}) +
                compose_line(OTHER) + compose_line(EXCHANGE, {{"effort", 0}}) +
                R"({"command":"compose","description":{"transfers":[{"sender":0,"receivers":[0],"words":3,"source":0,"destination":"0x50000"}]}})"
                "\n";
    expected += exchange_json + exchange_json + other_json + quick_json;
    expected += R"({"line":)" + std::to_string(5 * round + 5) +
                R"(,"status":1,"error":"transfer 0 (\"0\"): receivers: the sender 0 is also in receivers [ReceiverSet]"})"
                "\n";
  }
  // The three entries are EXCHANGE at the default effort, EXCHANGE at effort 0, and OTHER; the
  // respelled request shares the first and the refused one leaves none. The last run must follow
  // the third, whose filled cache it reads.
  const struct {
    const char* what;
    std::vector<std::string> arguments;
    std::size_t entries;
  } runs[] = {
      {"one thread", {"batch"}, 0},
      {"three threads", {"batch", "--jobs", "3"}, 0},
      {"a cache, first", {"batch", "--cache", dir()}, 3},
      {"a cache, again on three threads", {"batch", "--cache", dir(), "--jobs", "3"}, 3},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.what);
    const ToolRun answered = run_tool(run.arguments, requests);
    // The refused requests set the exit status to 1, though the other requests are answered in
    // full.
    EXPECT_EQ(answered.status, 1) << answered.err;
    EXPECT_EQ(answered.out, expected);
    EXPECT_EQ(entries().size(), run.entries);
  }
}

}  // namespace
