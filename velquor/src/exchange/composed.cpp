// The composed document: written straight to its stream, read in one pass.

#include "numbers.hpp"
#include "pieces.hpp"
#include "programs.hpp"
#include "where.hpp"

#include "json/reader.hpp"
#include "json/writer.hpp"

#include <velquor/exchange.hpp>

#include <algorithm>
#include <limits>
#include <span>
#include <string>
#include <type_traits>
#include <utility>

namespace velquor {

namespace {

using documents::Where;

// Each comma goes before its element, from the second on, so an empty vector still gives a valid
// `[]`. The template serves vectors of different element widths; the witness's transfers and tiles
// both pass through it.
template <class T>
void put_numbers(json::Writer& out, const std::vector<T>& values) {
  out.raw('[');
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out.raw(',');
    out.number(values[i]);
  }
  out.raw(']');
}

// A piece up to its receive cycles, which the caller writes and closes.
void open_piece(json::Writer& out, std::uint32_t start, std::uint32_t words, std::uint32_t source,
                std::uint32_t destination) {
  // Both ways of writing a piece, from a record and from the flat schedule, start here, so their
  // keys and order cannot drift apart. The key names must stay those `read_piece` looks for: it
  // requires all five and refuses a piece that lacks one.
  out.raw("{\"start_cycle\":");
  out.number(start);
  out.raw(",\"words\":");
  out.number(words);
  out.raw(",\"source\":");
  out.number(source);
  out.raw(",\"destination\":");
  out.number(destination);
  out.raw(",\"receive_cycles\":");
}

void put_piece(json::Writer& out, const ComposedPiece& piece) {
  open_piece(out, piece.start_cycle, piece.words, piece.source, piece.destination);
  put_numbers(out, piece.receive_cycles);
  out.raw('}');
}

void put_transfer(json::Writer& out, const ComposedTransfer& transfer) {
  out.raw("{\"name\":");
  out.string(transfer.name);
  out.raw(",\"pieces\":[");
  for (std::size_t i = 0; i < transfer.pieces.size(); ++i) {
    if (i > 0) out.raw(',');
    put_piece(out, transfer.pieces[i]);
  }
  out.raw("]}");
}

// The composed transfers as records, or written from a description and the
// flat schedule.
struct Scheduled {
  // Null means there is no flat schedule to write: `put_composed` tests only this pointer before
  // it looks at the other two members.
  const Topology* topology = nullptr;
  documents::TransferList description{std::span<const Transfer>{}};
  // One start per piece, with no marks between transfers: all pieces of transfer 0 in cut order,
  // then those of transfer 1, and so on. It is a view, so the starts must outlive the writing.
  std::span<const std::uint32_t> starts;
};

// Each piece as the composer records it: cut from its transfer, every
// receive cycle its start plus the route's time to the receiver's mux.
void put_scheduled(json::Writer& out, const Scheduled& scheduled) {
  // The sender and receivers of the description index this table without a check here;
  // `write_scheduled` has compared every one with its size beforehand.
  const auto& physical = scheduled.topology->logical_to_physical;
  // This runs on across transfers and is never reset. With transfers cut into 2, 1 and 3 pieces,
  // the third transfer reads starts 3, 4 and 5.
  std::size_t p = 0;
  for (std::size_t i = 0; i < scheduled.description.size(); ++i) {
    const documents::TransferRef transfer = scheduled.description[i];
    if (i > 0) out.raw(',');
    out.raw("{\"name\":");
    out.string(transfer.name);
    out.raw(",\"pieces\":[");
    const std::uint16_t sender = physical[transfer.sender];
    // The cutting hands over no piece index, so a flag says whether a comma is due.
    bool first = true;
    documents::for_each_cut(transfer, [&](std::uint32_t words, std::uint32_t source, std::uint32_t destination) {
      if (!first) out.raw(',');
      first = false;
      // The index stays in range because `write_scheduled` counted the pieces with the same
      // `for_each_cut` and compared that count with the number of starts. A different way of
      // cutting here would pair pieces with the wrong starts.
      const std::uint32_t start = scheduled.starts[p++];
      open_piece(out, start, words, source, destination);
      out.raw('[');
      for (std::size_t r = 0; r < transfer.receivers.size(); ++r) {
        if (r > 0) out.raw(',');
        const std::int32_t mux = time_to_mux(sender, physical[transfer.receivers[r]]);
        // The start is unsigned and the route's time is signed, so they are added as signed 64-bit
        // values and only the sum is narrowed. A start of 100 and a time of 7 give receive cycle
        // 107.
        out.number(static_cast<std::uint32_t>(static_cast<std::int64_t>(start) + mux));
      }
      out.raw("]}");
    });
    out.raw("]}");
  }
}

void put_program(json::Writer& out, const TileProgram& program) {
  out.raw("{\"logical_tile\":");
  out.number(program.logical_tile);
  out.raw(",\"physical_tile\":");
  // A program without a physical tile writes an explicit null, so the key is there in every
  // program.
  if (program.physical_tile) {
    out.number(*program.physical_tile);
  } else {
    out.raw("null");
  }
  // The size a compiler budgets tile memory by, beside the words.
  out.raw(",\"word_count\":");
  out.number(program.words.size());
  out.raw(",\"words\":");
  put_numbers(out, program.words);
  out.raw('}');
}

void put_link(json::Writer& out, const ChainLink& link) {
  out.raw("{\"transfer\":");
  out.number(link.transfer);
  out.raw(",\"piece\":");
  out.number(link.piece);
  out.raw(",\"tile\":");
  out.number(link.tile);
  // Any role other than Send is written as "receive". Both spellings must stay those in
  // `ROLE_NAMES`, or `read_link` refuses the document.
  out.raw(link.role == LinkRole::Send ? ",\"role\":\"send\"" : ",\"role\":\"receive\"");
  out.raw(",\"begin\":");
  out.number(link.begin);
  out.raw(",\"end\":");
  out.number(link.end);
  out.raw(",\"reason\":");
  // `read_link` looks this name up in `REASON_NAMES`, so a reason added to one side needs its name
  // on the other before a written chain can be read back.
  out.string(chain_reason_name(link.reason));
  out.raw('}');
}

// The witness with the fields its kind names.
void put_witness(json::Writer& out, const BoundWitness& witness) {
  out.raw("{\"kind\":");
  out.string(witness_kind_name(witness.kind));
  out.raw(",\"value\":");
  out.number(witness.value);
  // Kind and value are written for every witness, the rest only where the kind uses it.
  // `read_witness` therefore requires just those two keys and leaves an absent field as it was
  // initialised.
  switch (witness.kind) {
    case WitnessKind::Tile:
      // The first entry spells out the pair type and the braces after it take the same one. That
      // widens every field to 64 bits, so one loop can write members of different widths. Each key
      // carries its own leading comma because kind and value always come before it.
      for (const auto& [key, value] : {std::pair<const char*, std::uint64_t>{",\"tile\":", witness.tile},
                                       {",\"head\":", witness.head},
                                       {",\"load\":", witness.load},
                                       {",\"ahead\":", witness.ahead},
                                       {",\"roles\":", witness.roles}}) {
        out.raw(key);
        out.number(value);
      }
      break;
    case WitnessKind::Piece:
    case WitnessKind::AfterPath:
      out.raw(",\"transfers\":");
      put_numbers(out, witness.transfers);
      // An `after` path is fully told by its transfers, while a single piece also needs its index
      // within the transfer.
      if (witness.kind == WitnessKind::Piece) {
        out.raw(",\"piece\":");
        out.number(witness.piece);
      }
      break;
    case WitnessKind::Neighbourhood:
      out.raw(",\"tile\":");
      out.number(witness.tile);
      out.raw(",\"tiles\":");
      put_numbers(out, witness.tiles);
      out.raw(",\"transfers\":");
      put_numbers(out, witness.transfers);
      // A neighbourhood's bound also comes from a refused target, so it goes on to write `refused`
      // as the two searches do.
      [[fallthrough]];
    case WitnessKind::WindowSearch:
    case WitnessKind::ExactSearch:
      out.raw(",\"refused\":");
      out.number(witness.refused);
      break;
    case WitnessKind::None: break;
  }
  out.raw('}');
}

void put_composed(json::Writer& out, const ComposedExchange& exchange, const Scheduled& scheduled = {}) {
  out.raw("{\"horizon\":");
  out.number(exchange.horizon);
  out.raw(",\"lower_bound\":");
  out.number(exchange.lower_bound);
  out.raw(exchange.optimal ? ",\"optimal\":true" : ",\"optimal\":false");
  out.raw(",\"bound_witness\":");
  put_witness(out, exchange.bound_witness);
  out.raw(",\"critical_chain\":[");
  for (std::size_t i = 0; i < exchange.critical_chain.size(); ++i) {
    if (i > 0) out.raw(',');
    put_link(out, exchange.critical_chain[i]);
  }
  out.raw("],\"transfers\":[");
  // At most one of the two sources may write. `write_scheduled` sets the topology only when the
  // exchange has no transfer records, so the loop below then adds nothing. If both wrote, the
  // first record would follow the scheduled transfers without a comma.
  if (scheduled.topology != nullptr) put_scheduled(out, scheduled);
  for (std::size_t i = 0; i < exchange.transfers.size(); ++i) {
    if (i > 0) out.raw(',');
    put_transfer(out, exchange.transfers[i]);
  }
  out.raw("],\"programs\":[");
  for (std::size_t i = 0; i < exchange.programs.size(); ++i) {
    if (i > 0) out.raw(',');
    put_program(out, exchange.programs[i]);
  }
  out.raw("]}");
}

// Reads the composed document's own records; its programs go through the
// programs document's reader.
class ComposedReader {
 public:
  ComposedReader(std::string_view text, const ReadOptions& options) : in_(text, options.progress), lists_(in_) {}

  std::expected<ComposedExchange, DocumentError> read();

 private:
  bool read_member(std::string_view key, std::size_t at);
  bool read_transfers();
  bool read_transfer(std::size_t index, ComposedTransfer& transfer);
  bool read_piece(const Where& where, ComposedPiece& piece);
  bool read_u32(const Where& where, std::uint32_t& out);
  bool read_chain();
  bool read_link(const Where& where, ChainLink& link);
  bool read_witness();
  template <class Member>
  bool read_fields(const Where& where, std::span<const std::string_view> keys, unsigned required, Member member);
  bool read_numbers(const Where& at_key, std::uint32_t most, auto& out);
  bool read_name(const Where& where, std::span<const std::string_view> names, std::size_t& out);
  bool expect_object(const Where& where);
  bool expect_array(const Where& where);
  // Every reading method returns false on failure and leaves the reason behind, either in the JSON
  // reader or through `lists_.fail`. This turns it into the error handed out, with a general
  // message when `lists_` has none to give.
  DocumentError failure() const {
    if (auto error = lists_.error()) return std::move(*error);
    return {.message = "the document is not a composed exchange"};
  }

  // It must be declared before `lists_`, which is constructed from it, since members are
  // initialised in the order of declaration. Both work on the same position in the text, so the
  // program list is read in place, in the middle of the document.
  json::Reader in_;
  documents::ProgramListReader lists_;
  ComposedExchange composed_;
  // Bit i is set once `TOP_KEYS[i]` has been met: horizon sets bit 0, transfers bit 3.
  unsigned seen_ = 0;
};

// The position of a key here is its bit in `seen_`, its case in `read_member` and its number in
// the list of required keys in `read`. Moving or inserting a key means changing all three.
constexpr std::string_view TOP_KEYS[] = {"horizon",  "lower_bound",   "optimal",       "transfers",
                                         "programs", "bound_witness", "critical_chain"};
// In this list and the two after it, a name's position is cast straight to the enum value it
// stands for. Their order must therefore follow the enums' own: "send" reads as 0 and "receive" as
// 1.
constexpr std::string_view ROLE_NAMES[] = {"send", "receive"};
constexpr std::string_view REASON_NAMES[] = {"earliest", "tile", "after", "piece", "later"};
constexpr std::string_view KIND_NAMES[] = {"none",          "tile",         "piece",        "after_path",
                                          "window_search", "exact_search", "neighbourhood"};

std::expected<ComposedExchange, DocumentError> ComposedReader::read() {
  if (in_.peek() != json::Kind::Object) {
    // A peek can fail because the text itself is broken. Then the reader already holds its own
    // error, and the complaint about the kind is raised only when it does not. The same test
    // stands before most messages about a wrong kind.
    if (!in_.failed()) lists_.fail("the document is not a JSON object", in_.offset());
    return std::unexpected(failure());
  }
  in_.enter_object();
  std::string_view key;
  while (in_.next_key(key)) {
    if (!read_member(key, in_.offset())) return std::unexpected(failure());
  }
  // `next_key` returns false at the end of the object and on a failure alike, so the two are told
  // apart here. This comes before the search for missing keys, so that a document cut short is not
  // reported as lacking one.
  if (!in_.finish()) return std::unexpected(failure());
  // Horizon, transfers and programs are required; the other top-level keys may be absent and keep
  // their defaults. A document with only horizon and programs has `seen_` at binary 10001, and
  // "transfers" is named as missing.
  for (const std::size_t required : {std::size_t{0}, std::size_t{3}, std::size_t{4}}) {
    if ((seen_ & (1u << required)) == 0) {
      lists_.fail("key \"" + std::string(TOP_KEYS[required]) + "\": the key is missing", in_.offset());
      return std::unexpected(failure());
    }
  }
  // A member is not moved implicitly on return, so without the move the whole exchange would be
  // copied. The reader is spent afterwards.
  return std::move(composed_);
}

bool ComposedReader::read_member(std::string_view key, std::size_t at) {
  const auto found = std::ranges::find(TOP_KEYS, key);
  // Keys not in the table are skipped with their whole value, so they never fail a document, even
  // when they appear twice.
  if (found == std::end(TOP_KEYS)) return in_.skip();
  const Where where = Where::key(key);
  const auto index = static_cast<std::size_t>(found - std::begin(TOP_KEYS));
  if ((seen_ & (1u << index)) != 0) return lists_.fail(where.text() + ": the key appears twice", at);
  seen_ |= 1u << index;
  switch (index) {
    case 0: return read_u32(where, composed_.horizon);
    case 1: return read_u32(where, composed_.lower_bound);
    case 2: {
      if (in_.peek() != json::Kind::Boolean) {
        return in_.failed() ? false : lists_.fail(where.text() + ": expected true or false", at);
      }
      return in_.boolean(composed_.optimal);
    }
    case 3: return read_transfers();
    case 4: return lists_.read_list("programs", composed_.programs);
    case 5: return read_witness();
    // The index is below seven here, so the default case is "critical_chain" and nothing else.
    default: return read_chain();
  }
}

bool ComposedReader::read_u32(const Where& where, std::uint32_t& out) {
  // The offset is taken before the number is read, so a refusal points at where the value begins
  // and not past it.
  const std::size_t at = in_.offset();
  auto value = documents::read_unsigned(in_, 32);
  // The reader's own failure is looked at first and keeps its message. Past both tests the value
  // fits 32 bits, which makes the cast below lossless.
  if (in_.failed()) return false;
  if (!value) return lists_.fail(where.text() + ": " + value.error(), at);
  out = static_cast<std::uint32_t>(*value);
  return true;
}

bool ComposedReader::expect_array(const Where& where) {
  const json::Kind kind = in_.peek();
  if (kind == json::Kind::Array) return in_.enter_array();
  if (in_.failed()) return false;
  return lists_.fail(where.text() + ": expected an array, got " + std::string(json::kind_name(kind)), in_.offset());
}

bool ComposedReader::expect_object(const Where& where) {
  if (in_.peek() == json::Kind::Object) return in_.enter_object();
  return in_.failed() ? false : lists_.fail(where.text() + ": expected an object", in_.offset());
}

// A string that must be one of `names`; `out` is its place among them.
bool ComposedReader::read_name(const Where& where, std::span<const std::string_view> names, std::size_t& out) {
  const std::size_t at = in_.offset();
  std::string_view text;
  if (in_.peek() != json::Kind::String) return in_.failed() ? false : lists_.fail(where.text() + ": expected a string", at);
  if (!in_.string(text)) return false;
  const auto found = std::ranges::find(names, text);
  if (found == names.end()) return lists_.fail(where.text() + ": " + json::quoted(text) + " is not a known name", at);
  out = static_cast<std::size_t>(found - names.begin());
  return true;
}

// The chain of a document that has one; a document without it reads as
// an exchange without a chain.
bool ComposedReader::read_chain() {
  if (!expect_array(Where::key("critical_chain"))) return false;
  while (in_.next_element()) {
    // The size before the new link is added is that link's index, so the first one is reported as
    // item 0.
    const Where where = Where::item("critical_chain", composed_.critical_chain.size());
    if (!read_link(where, composed_.critical_chain.emplace_back())) return false;
  }
  // The loop ends on the closing bracket and on a failure alike; only this test separates them.
  return !in_.failed();
}

// Reads an object whose members are `keys`, each at most once, others
// skipped: `member(index, at_key, at)` reads the value of `keys[index]`.
// Every key whose bit is set in `required` must appear; the first missing
// in the order of `keys` is named.
template <class Member>
bool ComposedReader::read_fields(const Where& where, std::span<const std::string_view> keys, unsigned required,
                                 Member member) {
  if (!expect_object(where)) return false;
  // One bit per key, so `keys` can hold no more entries than an unsigned has bits.
  unsigned seen = 0;
  std::string_view key;
  while (in_.next_key(key)) {
    const std::size_t at = in_.offset();
    const auto found = std::ranges::find(keys, key);
    if (found == keys.end()) {
      if (!in_.skip()) return false;
      continue;
    }
    const Where at_key = Where::key(key, &where);
    const auto index = static_cast<std::size_t>(found - keys.begin());
    if ((seen & (1u << index)) != 0) return lists_.fail(at_key.text() + ": the key appears twice", at);
    seen |= 1u << index;
    if (!member(index, at_key, at)) return false;
  }
  // Without this test, an object broken off in the middle would be reported as missing a key.
  if (in_.failed()) return false;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if ((required & (1u << i)) != 0 && (seen & (1u << i)) == 0) {
      return lists_.fail(Where::key(keys[i], &where).text() + ": the key is missing", in_.offset());
    }
  }
  return true;
}

// An array of numbers, each at most `most`.
bool ComposedReader::read_numbers(const Where& at_key, std::uint32_t most, auto& out) {
  if (!expect_array(at_key)) return false;
  while (in_.next_element()) {
    const std::size_t at = in_.offset();
    std::uint32_t number = 0;
    if (!read_u32(at_key, number)) return false;
    // The fixed text fits because only a limit of 0xFFFF can reach it: where `most` is the largest
    // 32-bit number, `read_u32` has already refused everything above.
    if (number > most) return lists_.fail(at_key.text() + ": " + std::to_string(number) + " does not fit 16 bits", at);
    out.push_back(static_cast<typename std::remove_reference_t<decltype(out)>::value_type>(number));
  }
  return !in_.failed();
}

bool ComposedReader::read_link(const Where& where, ChainLink& link) {
  // The five numbers come first so that their index is also their place in `numbers`; role is 5
  // and reason 6. The mask 0x7F has all seven bits set, so a link must have every key.
  static constexpr std::string_view keys[] = {"transfer", "piece", "tile", "begin", "end", "role", "reason"};
  std::uint32_t numbers[5] = {};
  const bool read = read_fields(where, keys, 0x7F, [&](std::size_t index, const Where& at_key, std::size_t) {
    std::size_t name = 0;
    if (index < 5) return read_u32(at_key, numbers[index]);
    const bool role = index == 5;
    if (!read_name(at_key, role ? std::span<const std::string_view>(ROLE_NAMES) : std::span<const std::string_view>(REASON_NAMES), name)) {
      return false;
    }
    if (role) {
      link.role = static_cast<LinkRole>(name);
    } else {
      link.reason = static_cast<ChainReason>(name);
    }
    return true;
  });
  if (!read) return false;
  // The tile is kept in 32 bits until it is known to fit. Narrowed at once, 70000 would pass as
  // tile 4464.
  if (numbers[2] > 0xFFFF) {
    return lists_.fail(Where::key("tile", &where).text() + ": " + std::to_string(numbers[2]) +
                           " does not fit 16 bits",
                       in_.offset());
  }
  link.transfer = numbers[0];
  link.piece = numbers[1];
  link.tile = static_cast<std::uint16_t>(numbers[2]);
  link.begin = numbers[3];
  link.end = numbers[4];
  return true;
}

bool ComposedReader::read_witness() {
  BoundWitness& w = composed_.bound_witness;
  static constexpr std::string_view keys[] = {"kind",    "value", "head", "load",      "ahead", "roles",
                                              "piece",   "refused", "tile", "transfers", "tiles"};
  // These follow the order of `keys` from "value" on, one place lower because "kind" has no entry.
  // "refused" is key 7 and so `fields[6]`. The tile and the two lists differ in type and have
  // cases of their own, which is why they stand last in `keys`.
  std::uint32_t* const fields[] = {&w.value, &w.head, &w.load, &w.ahead, &w.roles, &w.piece, &w.refused};
  return read_fields(Where::key("bound_witness"), keys, 0x3, [&](std::size_t index, const Where& at_key, std::size_t at) {
    switch (index) {
      case 0: {
        std::size_t kind = 0;
        if (!read_name(at_key, KIND_NAMES, kind)) return false;
        w.kind = static_cast<WitnessKind>(kind);
        return true;
      }
      case 8: {
        std::uint32_t tile = 0;
        if (!read_u32(at_key, tile)) return false;
        if (tile > 0xFFFF) return lists_.fail(at_key.text() + ": " + std::to_string(tile) + " does not fit 16 bits", at);
        w.tile = static_cast<std::uint16_t>(tile);
        return true;
      }
      case 9: return read_numbers(at_key, std::numeric_limits<std::uint32_t>::max(), w.transfers);
      case 10: return read_numbers(at_key, 0xFFFF, w.tiles);
      default: return read_u32(at_key, *fields[index - 1]);
    }
  });
}

bool ComposedReader::read_transfers() {
  if (!expect_array(Where::key("transfers"))) return false;
  while (in_.next_element()) {
    // The index is taken in a statement of its own because the call below grows the vector, and
    // the order in which arguments are evaluated is not fixed.
    const std::size_t index = composed_.transfers.size();
    if (!read_transfer(index, composed_.transfers.emplace_back())) return false;
  }
  return !in_.failed();
}

bool ComposedReader::read_transfer(std::size_t index, ComposedTransfer& transfer) {
  const Where where = Where::item("transfers", index);
  if (in_.peek() != json::Kind::Object) return in_.failed() ? false : lists_.fail(where.text() + ": expected an object", in_.offset());
  in_.enter_object();
  bool named = false;
  bool pieces = false;
  std::string_view key;
  while (in_.next_key(key)) {
    const std::size_t at = in_.offset();
    const Where at_key = Where::key(key, &where);
    // The flag lets only the first "name" in. A second one falls past both reading branches to the
    // one that reports a repeated key; "pieces" works the same way.
    if (key == "name" && !named) {
      named = true;
      std::string_view name;
      if (in_.peek() != json::Kind::String) return in_.failed() ? false : lists_.fail(at_key.text() + ": expected a string", at);
      if (!in_.string(name)) return false;
      transfer.name.assign(name);
    } else if (key == "pieces" && !pieces) {
      pieces = true;
      if (!expect_array(at_key)) return false;
      while (in_.next_element()) {
        const Where piece = Where::numbered("piece", transfer.pieces.size(), &where);
        if (!read_piece(piece, transfer.pieces.emplace_back())) return false;
      }
      if (in_.failed()) return false;
    } else if (key == "name" || key == "pieces") {
      return lists_.fail(at_key.text() + ": the key appears twice", at);
    } else if (!in_.skip()) {
      return false;
    }
  }
  if (in_.failed()) return false;
  // When both are missing, "name" is the one reported.
  if (!named || !pieces) {
    return lists_.fail(Where::key(named ? "pieces" : "name", &where).text() + ": the key is missing",
                       in_.offset());
  }
  return true;
}

bool ComposedReader::read_piece(const Where& where, ComposedPiece& piece) {
  if (in_.peek() != json::Kind::Object) return in_.failed() ? false : lists_.fail(where.text() + ": expected an object", in_.offset());
  in_.enter_object();
  static constexpr std::string_view keys[] = {"start_cycle", "words", "source", "destination", "receive_cycles"};
  // These stand in the order of the first four `keys`, which is what makes `fields[index]` right
  // for an index below 4. The fifth key, "receive_cycles", is an array and is read below.
  std::uint32_t* const fields[] = {&piece.start_cycle, &piece.words, &piece.source, &piece.destination};
  unsigned seen = 0;
  std::string_view key;
  while (in_.next_key(key)) {
    const std::size_t at = in_.offset();
    const auto found = std::ranges::find(keys, key);
    if (found == std::end(keys)) {
      if (!in_.skip()) return false;
      continue;
    }
    const Where at_key = Where::key(key, &where);
    const auto index = static_cast<std::size_t>(found - std::begin(keys));
    if ((seen & (1u << index)) != 0) return lists_.fail(at_key.text() + ": the key appears twice", at);
    seen |= 1u << index;
    if (index < 4) {
      if (!read_u32(at_key, *fields[index])) return false;
      continue;
    }
    if (!expect_array(at_key)) return false;
    while (in_.next_element()) {
      // The new element starts as zero and is filled through the reference. If the read fails it
      // stays behind, but the whole exchange is then given up.
      if (!read_u32(at_key, piece.receive_cycles.emplace_back())) return false;
    }
    if (in_.failed()) return false;
  }
  if (in_.failed()) return false;
  for (std::size_t i = 0; i < std::size(keys); ++i) {
    if ((seen & (1u << i)) == 0) {
      return lists_.fail(Where::key(keys[i], &where).text() + ": the key is missing", in_.offset());
    }
  }
  return true;
}

}  // namespace

std::string write_composed_json(const ComposedExchange& exchange) {
  json::Writer out;
  // With no schedule passed, only the transfer records are written. An exchange that holds just
  // piece starts comes out with an empty "transfers" array.
  put_composed(out, exchange);
  return out.take();
}

bool write_composed_json(const ComposedExchange& exchange, std::ostream& stream) {
  json::Writer out(stream);
  put_composed(out, exchange);
  return out.flush();
}

namespace {

// Written from the description only where the records are not there and
// the schedule has a start for every piece of a description on the board.
bool write_scheduled(const ComposedExchange& exchange, const Topology& topology,
                     documents::TransferList description, std::ostream& stream) {
  // It starts without a topology, which selects the records, and is filled in only if every
  // condition below holds.
  Scheduled scheduled;
  std::size_t pieces = 0;
  bool on_board = true;
  const std::size_t tiles = topology.logical_to_physical.size();
  for (const documents::TransferRef& transfer : description) {
    // The arguments of each cut are ignored; only the number of calls matters.
    documents::for_each_cut(transfer, [&](auto...) { ++pieces; });
    // Once false this stays false, and the tests for later transfers are skipped while their
    // pieces are still counted. A tile is on the board when its number is below the size of the
    // physical table.
    on_board = on_board && transfer.sender < tiles &&
               std::ranges::all_of(transfer.receivers, [&](std::uint16_t tile) { return tile < tiles; });
  }
  // The counts must be equal, not merely sufficient: transfers cut into 2, 1 and 3 pieces need
  // exactly 6 starts. If any condition fails, the records are written as they are, even when there
  // are none.
  if (exchange.transfers.empty() && on_board && pieces == exchange.piece_starts.size()) {
    scheduled = {.topology = &topology, .description = description, .starts = exchange.piece_starts};
  }
  json::Writer out(stream);
  put_composed(out, exchange, scheduled);
  return out.flush();
}

}  // namespace

bool write_composed_json(const ComposedExchange& exchange, const Topology& topology,
                         std::span<const Transfer> description, std::ostream& stream) {
  return write_scheduled(exchange, topology, description, stream);
}

bool write_composed_json(const ComposedExchange& exchange, const Topology& topology,
                         const TransferTable& description, std::ostream& stream) {
  // The arrays of a table must fit together before it is walked as a list of transfers. On a fault
  // nothing has reached the stream yet.
  if (documents::table_fault(description)) return false;
  return write_scheduled(exchange, topology, description, stream);
}

std::expected<ComposedExchange, DocumentError> read_composed_json(std::string_view text, const ReadOptions& options) {
  // Each document gets a fresh reader, since `read` moves its result out and the marks of keys
  // seen are never cleared.
  return ComposedReader(text, options).read();
}

}  // namespace velquor
