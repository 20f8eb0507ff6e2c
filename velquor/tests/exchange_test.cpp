/*
 * Reads and writes the JSON documents of an exchange and checks that both directions agree. A
 * description becomes a list of Transfer records or a pooled TransferTable, and the same text goes
 * through several readers so that their results and errors can be compared. Composed documents,
 * with their critical chain and bound witness, are written, read back and also read as programs
 * documents. The refusal tests run through faulty texts and look for the message and, where it
 * applies, the transfer, key or line that the error names.
 */
#include <velquor/exchange.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <utility>
#include <string>
#include <vector>

namespace velquor {
namespace {

TEST(ExchangeDescription, ReadsEveryKeyAndSpelling) {
  // A number may be a JSON number or a string, decimal or with 0x, and receivers may be one tile
  // instead of a list. A transfer without a name takes its index as its name, so the second and
  // third become "1" and "2".
  const auto transfers = read_exchange(R"({"transfers": [
    {"name": "weights", "sender": 0, "receivers": [1, "0x2", "3"], "words": 64, "source": "0x1000", "destination": "0x50000"},
    {"sender": "3", "receivers": 1286, "words": "0x40", "source": 327680, "destination": "0x50100", "after": ["weights"]},
    {"sender": 5, "receivers": [6], "words": 1, "source": 0, "destination": "0xFFFFFFFF", "after": [1, "weights"]}
  ]})");
  ASSERT_TRUE(transfers.has_value()) << transfers.error().message;
  // Entries of after are names or indices in the text but indices in the record, in the order
  // written: [1, "weights"] becomes {1, 0}.
  const std::vector<Transfer> expected = {
      {"weights", 0, {1, 2, 3}, 64, 0x1000, 0x50000, {}},
      {"1", 3, {1286}, 64, 0x50000, 0x50100, {0}},
      {"2", 5, {6}, 1, 0, 0xFFFFFFFF, {1, 0}},
  };
  EXPECT_EQ(*transfers, expected);
}

TEST(ExchangeDescription, WritesWhatItReads) {
  // The destination list has one entry for each of the three receivers. The reader fills the
  // single destination from the first entry, so the two must match, here 0x50000, for the records
  // to compare equal.
  std::vector<Transfer> transfers = {
      {"weights", 0, {1, 2, 3}, 64, 0x1000, 0x50000, {}, {0x50000, 0x51000, 0x52000}},
      {"relay \"quoted\"", 3, {1286}, 64, 0x50000, 0x50100, {0}},
  };
  const std::string text = write_exchange(transfers);
  EXPECT_EQ(text.find('\n'), std::string::npos);
  // 14 characters open the list and 18 hold the name member: no blanks are written, and the name
  // comes first.
  EXPECT_EQ(text.substr(0, 32), R"({"transfers":[{"name":"weights",)");
  const auto back = read_exchange(text);
  ASSERT_TRUE(back.has_value()) << back.error().message;
  EXPECT_EQ(*back, transfers);

  // A name of bytes that are not UTF-8 is written as U+FFFD, never as text
  // that no reader takes.
  transfers[1].name = "relay \xFF\xC0";
  const auto replaced = read_exchange(write_exchange(transfers));
  ASSERT_TRUE(replaced.has_value()) << replaced.error().message;
  // Each of the two bad bytes gets a replacement of its own.
  EXPECT_EQ(replaced->at(1).name, "relay \uFFFD\uFFFD");
  ComposedExchange composed;
  composed.transfers.push_back({.name = transfers[1].name, .pieces = {}});
  const auto document = read_composed_json(write_composed_json(composed));
  ASSERT_TRUE(document.has_value()) << document.error().message;
  EXPECT_EQ(document->transfers.at(0).name, "relay \uFFFD\uFFFD");
}

// Descriptions in the plain form that programs write, and near it, are read
// by a quick reader that hands anything else to the full one. A byte order
// mark sends a text to the full reader whole (it skips the mark), so the two
// must agree on every text here: the same records, or the same error, placed
// past the first line so that the mark shifts no column.
TEST(ExchangeDescription, QuickAndFullReadersAgree) {
  // The texts are also addressed by position further down: 1 and 2 are read again for their
  // values, 3 and 4 for their refusals. A new text must not shift those.
  const char* const texts[] = {
      "{\"transfers\":[]}",
      R"({"transfers":[{"name":"a","sender":0,"receivers":[1,2],"words":4,"source":4096,"destination":327680},
 {"sender":1,"receivers":2,"words":1,"source":0,"destination":[327680],"after":["a"]},
 { "destination" : [ 1 , 2 ] , "receivers" : [ 3 , 4 ] , "source" : 0 , "words" : 1 , "sender" : 5 , "after" : [ 1 , "a" ] } ] }
)",
      // Each transfer named by its index, and a name that is an index only
      // when written without a leading zero.
      R"({"transfers":[{"sender":0,"receivers":[1],"words":1,"source":0,"destination":0},
 {"name":"1","sender":0,"receivers":[1],"words":1,"source":4,"destination":4,"after":["0",0]}]})",
      R"({"transfers":[{"sender":0,"receivers":[1],"words":1,"source":0,"destination":0},
 {"sender":0,"receivers":[1],"words":1,"source":4,"destination":4,"after":["00"]}]})",
      R"({"transfers":[{"sender":0,"receivers":[1],"words":1,"source":0,"destination":0},
 {"sender":0,"receivers":[1],"words":1,"source":4,"destination":4,"after":"2"}]})",
      R"({"transfers":[{"name":"x","sender":0,"receivers":[1],"words":1,"source":0,"destination":0},
 {"name":"x","sender":0,"receivers":[1],"words":1,"source":4,"destination":4}]})",
      // What the quick reader hands on: escapes, numbers in strings, lists
      // of tiles, and faults of every kind.
      R"({"transfers":[{"name":"a","sender":0,"receivers":[1],"words":1,"source":0,"destination":0},
 {"name":"\u0062","sender":"0x1","receivers":"2-3","words":1,"source":0,"destination":0,"after":["a"]}]})",
      R"({"transfers":[{"sender":0,"receivers":[1],"words":1,"source":0,"destination":0},
 {"sender":65536,"receivers":[1],"words":1,"source":0,"destination":0}]})",
      R"({"transfers":[{"sender":0,"receivers":[1],"words":1,"source":0,"destination":0},
 {"sender":0,"receivers":[1],"words":01,"source":0,"destination":0}]})",
      R"({"transfers":[{"sender":0,"receivers":[1],"words":1,"source":0,"destination":0},
 {"sender":0,"receivers":[1,2],"words":1,"source":0,"destination":[0]}]})",
      R"({"transfers":[{"sender":0,"receivers":[1],"words":1,"source":0,"destination":0},
 {"sender":0,"receivers":[1],"words":1,"source":0,"sender":1,"destination":0}]})",
      R"({"transfers":[{"sender":0,"receivers":[1],"words":1,"source":0,"destination":0},
 {"sender":0,"receivers":[1],"words":1e2,"source":0,"destination":0}]})",
      R"({"transfers":[{"sender":0,"receivers":[1],"words":1,"source":0,"destination":0},
 {"sender":0,"receivers":[1],"words":1,"source":0}]})",
      R"({"transfers":[{"sender":0,"receivers":[1],"words":1,"source":0,"destination":0},
 {"sender":0,"receivers":[1],"words":1,"source":0,"destination":0}])",
      R"({"transfers":[{"sender":0,"receivers":[1],"words":1,"source":0,"destination":0}
 ]} [)",
  };
  for (const std::string text : texts) {
    SCOPED_TRACE(text);
    const auto quick = read_exchange(text);
    const auto full = read_exchange("\xEF\xBB\xBF" + text);
    const auto table = read_exchange_table(text);
    ASSERT_EQ(quick.has_value(), full.has_value());
    ASSERT_EQ(table.has_value(), full.has_value());
    // An accepted text has no error to compare, so the loop moves on. The table is checked both
    // ways: against one built from the full reader's records, and by turning it back into them.
    if (quick) {
      EXPECT_EQ(*quick, *full);
      EXPECT_EQ(*table, table_of(*full));
      EXPECT_EQ(transfers_of(*table), *full);
      continue;
    }
    EXPECT_EQ(table.error().message, full.error().message);
    EXPECT_EQ(quick.error().message, full.error().message);
    EXPECT_EQ(quick.error().kind, full.error().kind);
    EXPECT_EQ(quick.error().transfer, full.error().transfer);
    EXPECT_EQ(quick.error().key, full.error().key);
    EXPECT_EQ(std::pair(quick.error().line, quick.error().column), std::pair(full.error().line, full.error().column));
  }
  // What the texts above read as, where the quick reader takes them.
  const auto mixed = read_exchange(texts[1]);
  ASSERT_TRUE(mixed.has_value()) << mixed.error().message;
  // A destination list fills the last field, and its first entry also becomes the single
  // destination: [1, 2] gives 1 and {1, 2}. A list of one entry stays a list.
  const std::vector<Transfer> expected = {
      {"a", 0, {1, 2}, 4, 4096, 327680, {}},
      {"1", 1, {2}, 1, 0, 327680, {0}, {327680}},
      {"2", 5, {3, 4}, 1, 0, 1, {1, 0}, {1, 2}},
  };
  EXPECT_EQ(*mixed, expected);
  const auto indices = read_exchange(texts[2]);
  ASSERT_TRUE(indices.has_value()) << indices.error().message;
  // The name "0" and the number 0 point to the same transfer, and the repeat is kept.
  EXPECT_EQ(indices->at(1).after, (std::vector<std::size_t>{0, 0}));
  // Text 3 asks for "00" where the index name is "0"; text 4 asks for "2" where the two transfers
  // are named "0" and "1".
  for (const char* const unnamed : {texts[3], texts[4]}) {
    const auto refused = read_exchange(unnamed);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, DescriptionErrorKind::Refused);
    EXPECT_NE(refused.error().message.find("names no transfer"), std::string::npos) << refused.error().message;
  }
}

// Names of one prefix and the transfer's index ("t0", "t1", ...), as
// programs write them, are resolved without an index of names; any other
// naming goes through the index. Both find exactly the names written.
TEST(ExchangeDescription, AfterNamesResolveWithAndWithoutAPrefix) {
  // Builds a description from a comma-separated list of names. Transfer k gets source 4k and
  // destination 327680 + 4k, so the third one has 8 and 327688. The after list goes to the last
  // transfer, which can then refer back to those before it.
  const auto text = [](const char* names, const char* after) {
    std::string out = R"({"transfers":[)";
    std::size_t k = 0;
    for (std::string_view rest = names; !rest.empty(); ++k) {
      const std::size_t comma = rest.find(',');
      const std::string name(rest.substr(0, comma));
      // Without the test for npos, npos + 1 would wrap to 0, substr(0) would return the whole rest
      // and the loop would never end. The cut comes before the text is added because rest.empty()
      // below marks the last transfer.
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
      out += (k > 0 ? "," : "") + std::string(R"({"name":")") + name + R"(","sender":0,"receivers":[1],"words":1,)" +
             R"("source":)" + std::to_string(4 * k) + R"(,"destination":)" + std::to_string(327680 + 4 * k) +
             (rest.empty() ? std::string(R"(,"after":[)") + after + "]" : std::string()) + "}";
    }
    return out + "]}";
  };
  struct Case {
    const char* names;
    const char* after;
    std::vector<std::size_t> found;  // empty: refused
  };
  // The refusals for t0,t1,t2 are a leading zero, a prefix without digits, index 3 among three
  // transfers, and a missing prefix. In 10,11,12 the prefix is itself "1", so "11" is that prefix
  // and index 1. With x2 in the list the pattern is broken: "t2" would fit by its number, but no
  // transfer has that name.
  const Case cases[] = {
      {"t0,t1,t2", R"("t1","t0")", {1, 0}},
      {"t0,t1,t2", R"("t01")", {}},
      {"t0,t1,t2", R"("t")", {}},
      {"t0,t1,t2", R"("t3")", {}},
      {"t0,t1,t2", R"("1")", {}},
      {"10,11,12", R"("11")", {1}},
      {"t0,t1,x2", R"("t1")", {1}},
      {"t0,t1,x2", R"("t2")", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.names) + " after " + c.after);
    const auto read = read_exchange_table(text(c.names, c.after));
    if (c.found.empty()) {
      ASSERT_FALSE(read.has_value());
      EXPECT_NE(read.error().message.find("names no transfer"), std::string::npos) << read.error().message;
      continue;
    }
    ASSERT_TRUE(read.has_value()) << read.error().message;
    // Only the last transfer has an after list, so the pooled array of the table is that list
    // alone.
    EXPECT_EQ(read->after, c.found);
  }
}

// A table is the records' fields pooled; the functions that take one judge
// its shape first, since a caller may build it by hand.
TEST(ExchangeDescription, TablesOfBadShapeAreRefused) {
  const std::vector<Transfer> records = {
      {"a", 0, {1, 2}, 4, 4096, 327680, {}, {327680, 327696}},
      {"b", 1, {2}, 1, 0, 327680, {0}},
  };
  const TransferTable good = table_of(records);
  // Offset arrays have one entry more than there are transfers, and transfer i owns the pooled
  // entries from offset i up to offset i + 1. Receivers {1, 2} and {2} give 0, 2, 3; the second
  // record has no destination list, so its range from 2 to 2 is empty.
  EXPECT_EQ(good.first_receiver, (std::vector<std::uint64_t>{0, 2, 3}));
  EXPECT_EQ(good.first_destination, (std::vector<std::uint64_t>{0, 2, 2}));
  EXPECT_EQ(good.first_after, (std::vector<std::uint64_t>{0, 0, 1}));
  EXPECT_EQ(good.names, "ab");
  std::ostringstream written;
  ASSERT_TRUE(write_exchange(good, written));
  EXPECT_EQ(written.str(), write_exchange(records));

  // Each entry names the field that the refusal must mention and spoils one thing: an array too
  // short or empty, a last offset of 7 past the 3 pooled receivers, offsets that fall from 3 to 2,
  // or a third letter in names that no offset covers, which is blamed on first_name. The lambdas
  // capture nothing, so they convert to plain function pointers.
  const std::pair<const char*, void (*)(TransferTable&)> breaks[] = {
      {"senders", [](TransferTable& t) { t.senders.pop_back(); }},
      {"first_receiver", [](TransferTable& t) { t.first_receiver.back() = 7; }},
      {"first_receiver", [](TransferTable& t) { t.first_receiver = {0, 3, 2}; }},
      {"first_receiver", [](TransferTable& t) { t.first_receiver.clear(); }},
      {"first_name", [](TransferTable& t) { t.names += "c"; }},
      {"first_destination", [](TransferTable& t) { t.first_destination.pop_back(); }},
      {"first_after", [](TransferTable& t) { t.first_after.clear(); }},
  };
  for (const auto& [field, spoil] : breaks) {
    SCOPED_TRACE(field);
    TransferTable table = good;
    spoil(table);
    const auto records_back = transfers_of(table);
    ASSERT_FALSE(records_back.has_value());
    EXPECT_NE(records_back.error().find(field), std::string::npos) << records_back.error();
    std::ostringstream out;
    EXPECT_FALSE(write_exchange(table, out));
    // The shape has to be judged before the first byte goes out, so that a refusal leaves no half
    // document in the stream.
    EXPECT_TRUE(out.str().empty());
    const auto checked = check_description(Topology::quarn(), table);
    ASSERT_FALSE(checked.has_value());
    // A bad shape is a fault of the table as a whole: the field says "table", and one fault is
    // counted, not one for each transfer.
    EXPECT_EQ(checked.error().field, "table");
    EXPECT_EQ(description_faults(Topology::quarn(), table).total, 1u);
  }
}

// One faulty document and what its error must say. The transfer is empty when the fault lies
// outside any one transfer or the text is not well-formed JSON, and the key is empty where no key
// can be blamed. The message is a fragment to search for, not the whole text.
struct Refused {
  const char* document;
  std::optional<std::size_t> transfer;
  const char* key;
  const char* message;
};

TEST(ExchangeDescription, RefusesWithTheTransferAndKey) {
  // Malformed JSON is refused by line and column, a well-formed text by transfer and key. The
  // message can name a transfer even if its name comes after the bad key, as with "late". An
  // explicit "0" on transfer 1 collides with the index name of transfer 0. Numbers are quoted as
  // written, so the 23-digit one must not be wrapped or rounded on the way.
  const Refused cases[] = {
      {R"({"transfers": [)", std::nullopt, "",
       "the description: line 1, column 16: expected a value, found the end of the document"},
      {"{\"transfers\": [\n  {\"sender\": 0 \"receivers\": [1]}]}", std::nullopt, "",
       "the description: line 2, column 16: expected ',' or '}', found '\"'"},
      {R"({"transfers": [{"name": "a\q"}]})", std::nullopt, "", "line 1, column 28: expected an escape"},
      {R"([])", std::nullopt, "", "the description: expected a JSON object"},
      {R"({})", std::nullopt, "transfers", R"(the description, key "transfers": the key is missing)"},
      {R"({"transfers": [], "x": 1})", std::nullopt, "x", R"(the description, key "x": unknown key (known: transfers))"},
      {R"({"transfers": [], "transfers": []})", std::nullopt, "transfers",
       R"(the description, key "transfers": the key appears twice)"},
      {R"({"transfers": [{"sender": 0, "receivers": [1], "words": 1, "source": 0, "destination": 0, "words": 2}]})", 0,
       "words", R"(transfer 0, key "words": the key appears twice)"},
      {R"({"transfers": [{"name": "a", "sender": 0, "receivers": [1], "words": 1, "source": 0, "destination": 0, "colour": 1}]})",
       0, "colour", R"(transfer 0 ("a"), key "colour": unknown key)"},
      {R"({"transfers": [{"name": "a", "sender": 65536, "receivers": [1], "words": 1, "source": 0, "destination": 0}]})",
       0, "sender", R"(transfer 0 ("a"), key "sender": 65536 does not fit 16 bits)"},
      {R"({"transfers": [{"sender": 0, "receivers": [1, "0x10000"], "words": 1, "source": 0, "destination": 0}]})", 0,
       "receivers", R"(transfer 0 ("0"), key "receivers": entry 1: "0x10000" does not fit 16 bits)"},
      {R"({"transfers": [{"sender": 0, "receivers": [1], "words": 4294967296, "source": 0, "destination": 0}]})", 0,
       "words", "does not fit 32 bits"},
      {R"({"transfers": [{"sender": 0, "receivers": [1], "words": -1, "source": 0, "destination": 0}]})", 0, "words",
       "-1 is not an unsigned integer"},
      {R"({"transfers": [{"sender": 0, "receivers": [1], "words": 1, "source": "12ab", "destination": 0}]})", 0,
       "source", R"("12ab" is not a number)"},
      {R"({"transfers": [{"sender": 0, "receivers": [1], "words": 1, "source": 0}]})", 0, "destination",
       R"(key "destination": the key is missing)"},
      {R"({"transfers": [{"sender": 0, "receivers": [1], "words": 1, "source": 0, "destination": 0},
                         {"name": "0", "sender": 0, "receivers": [1], "words": 1, "source": 0, "destination": 0}]})",
       1, "name", R"(transfer 1 ("0"), key "name": the name is also that of transfer 0)"},
      {R"({"transfers": [{"sender": 0, "receivers": [1], "words": 1, "source": 0, "destination": 0, "after": ["b"]}]})",
       0, "after", R"(key "after": "b" names no transfer)"},
      {R"({"transfers": [{"after": [[1]]}]})", 0, "after", R"(key "after": expected a transfer name, got array)"},
      {R"({"transfers": [{"words": true, "name": "late"}]})", 0, "words",
       R"(transfer 0 ("late"), key "words": expected a number, got boolean)"},
      {R"({"transfers": [{"sender": 0, "receivers": [1], "words": 99999999999999999999999, "source": 0, "destination": 0}]})",
       0, "words", "99999999999999999999999 does not fit 32 bits"},
      {R"({"transfers": [{"sender": 0, "receivers": [1], "words": 1.5, "source": 0, "destination": 0}]})", 0, "words",
       "1.5 is not an unsigned integer"},
      {R"({"transfers": [{"sender": 0, "receivers": [1], "words": 1, "source": 0, "destination": 0}]} x)", std::nullopt,
       "", "line 1, column 93: expected the end of the document, found 'x'"},
  };
  // The two objects and the transfers array take three levels, so 61 brackets reach 64 and the
  // 62nd is one too deep. The first of them is at column 26, and 26 + 61 = 87.
  const std::string deep = R"({"transfers": [{"after": )" + std::string(65, '[') + std::string(65, ']') + "}]}";
  const auto nested = read_exchange(deep);
  ASSERT_FALSE(nested.has_value());
  EXPECT_EQ(nested.error().message, "the description: line 1, column 87: the document nests deeper than 64 levels");
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.document);
    const auto result = read_exchange(c.document);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().transfer, c.transfer);
    EXPECT_EQ(result.error().key, c.key);
    EXPECT_NE(result.error().message.find(c.message), std::string::npos) << result.error().message;
  }
}

}  // namespace
}  // namespace velquor

namespace velquor {
namespace {

// A small document with the awkward cases: a name with quotes and a newline, a transfer without
// pieces, a program without a physical tile or words, and a word with all bits set. The lower
// bound, 131, stays below the horizon, 140, in keeping with optimal being false.
ComposedExchange small_composed() {
  return {.horizon = 140,
          .lower_bound = 131,
          .optimal = false,
          .transfers = {{"a \"quoted\"\n", {{.start_cycle = 5, .words = 3, .source = 0x1000, .destination = 0x50000,
                                             .receive_cycles = {20, 31}}}},
                        {"b", {}}},
          .programs = {{0, 0, {0x1u, 0xFFFFFFFFu}}, {1, std::nullopt, {}}}};
}

TEST(ExchangeDocuments, EveryDocumentReadsBackWhatWasWritten) {
  const ComposedExchange composed = small_composed();
  const auto back = read_composed_json(write_composed_json(composed));
  ASSERT_TRUE(back.has_value()) << back.error().message;
  EXPECT_EQ(back->horizon, composed.horizon);
  EXPECT_EQ(back->lower_bound, composed.lower_bound);
  EXPECT_EQ(back->optimal, composed.optimal);
  ASSERT_EQ(back->transfers.size(), 2u);
  EXPECT_EQ(back->transfers[0].name, composed.transfers[0].name);
  EXPECT_EQ(back->transfers[0].pieces[0].receive_cycles, composed.transfers[0].pieces[0].receive_cycles);
  EXPECT_EQ(back->programs, composed.programs);
  // The composed document is also a programs document.
  const auto programs = read_programs_json(write_composed_json(composed));
  ASSERT_TRUE(programs.has_value()) << programs.error().message;
  // Whole marks programs taken from a programs list; a document with a rows list gives Rows
  // instead.
  EXPECT_EQ(programs->form, ProgramForm::Whole);
  EXPECT_EQ(programs->programs, composed.programs);
  // Streamed and in memory, the same bytes.
  std::ostringstream streamed;
  ASSERT_TRUE(write_composed_json(composed, streamed));
  EXPECT_EQ(streamed.str(), write_composed_json(composed));
}

TEST(ExchangeDocuments, ChainAndWitnessReadBack) {
  ComposedExchange composed = small_composed();
  // The links name transfers 3 and 4 although the document has only two. The reader takes these
  // indices as they are, so code that follows a chain can't rely on it for a range check.
  composed.critical_chain = {{0, 0, 0, LinkRole::Send, 5, 8, ChainReason::Earliest},
                             {0, 0, 7, LinkRole::Receive, 21, 140, ChainReason::SamePiece},
                             {1, 2, 7, LinkRole::Receive, 141, 150, ChainReason::TileBusy},
                             {3, 0, 7, LinkRole::Send, 151, 160, ChainReason::After},
                             {4, 1, 9, LinkRole::Send, 161, 170, ChainReason::Later}};
  // Different kinds fill different fields and the last witness fills none, so a member that the
  // writer drops or the reader skips shows as a difference. Where refused is set it is 130, one
  // below the proven value of 131.
  const BoundWitness witnesses[] = {
      {.kind = WitnessKind::Tile, .value = 131, .tile = 7, .head = 1, .load = 118, .ahead = 11, .roles = 2},
      {.kind = WitnessKind::Piece, .value = 131, .transfers = {1}, .piece = 2},
      {.kind = WitnessKind::AfterPath, .value = 131, .transfers = {0, 1}},
      {.kind = WitnessKind::WindowSearch, .value = 131, .refused = 130},
      {.kind = WitnessKind::ExactSearch, .value = 131, .refused = 130},
      {.kind = WitnessKind::Neighbourhood, .value = 131, .tile = 47, .transfers = {0, 3, 4}, .refused = 130,
       .tiles = {47, 1, 46, 48, 93}},
      {},
  };
  for (const BoundWitness& witness : witnesses) {
    SCOPED_TRACE(witness_kind_name(witness.kind));
    composed.bound_witness = witness;
    const auto back = read_composed_json(write_composed_json(composed));
    ASSERT_TRUE(back.has_value()) << back.error().message;
    EXPECT_EQ(back->critical_chain, composed.critical_chain);
    EXPECT_EQ(back->bound_witness, witness);
  }
  // A neighbourhood's witness names the transfers and tiles it kept.
  composed.bound_witness = witnesses[5];
  EXPECT_EQ(witness_sentence(composed),
            "a proof that no schedule ends on cycle 130 or sooner: the exact search tried every order of the roles "
            "of the 3 transfers that touch tile 47 and its neighbours 1, 46, 48, 93 on those tiles");
  // A document written before the chain and the witness reads without them.
  const auto older = read_composed_json(R"({"horizon": 9, "transfers": [], "programs": []})");
  ASSERT_TRUE(older.has_value()) << older.error().message;
  EXPECT_TRUE(older->critical_chain.empty());
  EXPECT_EQ(older->bound_witness, BoundWitness{});
  // Each member is added to a document that is otherwise accepted, so the refusal can come only
  // from it. The chain and the witness may be left out, but once present they are checked:
  // required keys, known names, and tiles that fit 16 bits, also inside a list.
  const struct {
    const char* member;
    const char* message;
  } refused[] = {
      {R"("critical_chain": [{"transfer": 0, "piece": 0, "tile": 1, "role": "send", "begin": 0, "end": 6}])",
       "critical_chain[0], key \"reason\": the key is missing"},
      {R"("critical_chain": [{"transfer": 0, "piece": 0, "tile": 1, "role": "sent", "begin": 0, "end": 6,
          "reason": "earliest"}])",
       "critical_chain[0], key \"role\": \"sent\" is not a known name"},
      {R"("bound_witness": {"kind": "tile"})", "key \"bound_witness\", key \"value\": the key is missing"},
      {R"("bound_witness": {"kind": "tile", "value": 3, "tile": 65536})",
       "key \"bound_witness\", key \"tile\": 65536 does not fit 16 bits"},
      {R"("bound_witness": {"kind": "neighbourhood", "value": 3, "tiles": [1, 70000]})",
       "key \"bound_witness\", key \"tiles\": 70000 does not fit 16 bits"},
      {R"("bound_witness": {"value": 3})", "key \"bound_witness\", key \"kind\": the key is missing"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.member);
    const auto result = read_composed_json(std::string(R"({"horizon": 9, "transfers": [], "programs": [], )") +
                                           c.member + "}");
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().message.find(c.message), std::string::npos) << result.error().message;
  }
}

TEST(ExchangeDocuments, KindsAndRows) {
  // The kind follows from the top-level keys: transfers alone make a description, programs with
  // transfers a composed document, and rows a programs document. With none of these there is no
  // kind, as for the plan on its own below.
  EXPECT_EQ(document_kind(R"({"transfers": []})"), DocumentKind::Description);
  EXPECT_EQ(read_exchange("\xEF\xBB\xBF{\"transfers\": []}"), std::vector<Transfer>{});
  EXPECT_EQ(document_kind(R"({"programs": [], "transfers": []})"), DocumentKind::Composed);
  EXPECT_EQ(document_kind(R"({"plan": {"x": [1]}, "rows": []})"), DocumentKind::Programs);
  EXPECT_FALSE(document_kind(R"({"plan": 1})").has_value());
  // Word strings are hexadecimal with or without 0x: "0x10" is 16 and "ff" is 255. A null physical
  // tile reads as no value. Unknown keys such as plan and note are passed over here, while a
  // description refuses them.
  const auto rows = read_programs_json(R"({"plan": {"ignored": [true, null]},
    "rows": [{"logical_tile": "0x5", "physical_tile": null, "words": ["0x10", "ff", 7], "note": "passed over"}]})");
  ASSERT_TRUE(rows.has_value()) << rows.error().message;
  EXPECT_EQ(rows->form, ProgramForm::Rows);
  ASSERT_EQ(rows->programs.size(), 1u);
  EXPECT_EQ(rows->programs[0], (TileProgram{5, std::nullopt, {0x10, 0xFF, 7}}));
}

TEST(ExchangeDocuments, RefusalsSayWhere) {
  // The line is checked as a field of the error, apart from the message; the second document has a
  // line break so that it must be 2. Members that are passed over must still be well-formed: the
  // short escape and the byte 0xC3, which needs a continuation byte and gets 0x28, both sit under
  // the unknown key x. In the first document column 49 is one past the last character.
  const struct {
    const char* document;
    const char* message;
    std::size_t line;
  } cases[] = {
      {R"({"programs": [{"logical_tile": 0, "words": [1, 2)", "line 1, column 49: expected ',' or ']', found the end", 1},
      {"{\"programs\": [\n{\"logical_tile\": 0, \"words\": [1, true]}]}",
       "programs[0], key \"words\", word 1: expected a word, got boolean", 2},
      {R"({"programs": [{"logical_tile": 0, "logical_tile": 1, "words": []}]})",
       "programs[0], key \"logical_tile\": the key appears twice", 1},
      {R"({"programs": [{"logical_tile": 65536, "words": []}]})",
       "programs[0], key \"logical_tile\": 65536 does not fit 16 bits", 1},
      {R"({"programs": [{"words": []}]})", "programs[0], key \"logical_tile\": the key is missing", 1},
      {R"({"programs": {}})", "key \"programs\": expected an array, got object", 1},
      {R"({"rows": [], "x": "\u12"})", "expected four hex digits after \\u", 1},
      {"{\"rows\": [], \"x\": \"\xC3\x28\"}", "expected UTF-8 text", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.document);
    const auto result = read_programs_json(c.document);
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().message.find(c.message), std::string::npos) << result.error().message;
    EXPECT_EQ(result.error().line, c.line);
  }
  const auto composed = read_composed_json(R"({"horizon": 1, "transfers": [{"name": "a", "pieces": [{"words": 1}]}],
                                               "programs": []})");
  ASSERT_FALSE(composed.has_value());
  // The message is compared whole here and gives the path from the transfer to the piece to the
  // missing key.
  EXPECT_EQ(composed.error().message, "transfers[0], piece 0, key \"start_cycle\": the key is missing");
}

}  // namespace
}  // namespace velquor
