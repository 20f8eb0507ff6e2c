// The description's JSON form, read in one pass: each transfer is built as
// its object is read. A fault inside a transfer is held until the object
// ends, so that its message can name the transfer by a name written after
// the faulty key.

#include "names.hpp"
#include "numbers.hpp"
#include "plain.hpp"

#include "json/reader.hpp"
#include "json/writer.hpp"

#include <velquor/exchange.hpp>

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <string>
#include <utility>

namespace velquor {

namespace {

// The order must match Key: key_of turns a position here into the enumerator, and read_transfer
// indexes this array with a Key to name a missing one.
constexpr std::array<std::string_view, 7> KEYS = {"name",   "sender",      "receivers", "words",
                                                  "source", "destination", "after"};
enum Key : unsigned { NAME, SENDER, RECEIVERS, WORDS, SOURCE, DESTINATION, AFTER, UNKNOWN };

// A key not in KEYS gives the end position, 7, which is UNKNOWN; "words" is found at 3, which is
// WORDS.
Key key_of(std::string_view key) {
  const auto found = std::ranges::find(KEYS, key);
  return static_cast<Key>(found - KEYS.begin());
}

// Names the place of a fault: `transfer 3 ("halo-left"), key "words"`.
std::string place(std::optional<std::size_t> transfer, std::string_view name, std::string_view key) {
  std::string out;
  if (transfer) {
    out = "transfer " + std::to_string(*transfer);
    if (!name.empty()) out += " (" + json::quoted(name) + ")";
  } else {
    out = "the description";
  }
  if (!key.empty()) out += ", key " + json::quoted(key);
  return out;
}

// The fewest bytes a transfer's text takes:
// {"sender":0,"receivers":0,"words":0,"source":0,"destination":0}
constexpr std::size_t SMALLEST_TRANSFER = 62;

// A readable description refused: a repeated name, or an `after` naming
// no transfer. It is no one place in the text.
DescriptionError refused(documents::TransferList transfers, documents::NameFault fault) {
  return {.kind = DescriptionErrorKind::Refused,
          .transfer = fault.transfer,
          .key = fault.key,
          .message = place(fault.transfer, transfers.name(fault.transfer), fault.key) + ": " + fault.what};
}

// The plain form read into a table, its `after` names resolved; none when
// the text is not in the plain form.
std::optional<std::expected<TransferTable, DescriptionError>> read_plain(std::string_view text,
                                                                         const ReadOptions& options) {
  TransferTable table;
  std::vector<documents::AfterName> after;
  // Room for as many transfers as the text could hold: pages the arrays
  // never reach are never touched, and no array is copied as it grows.
  const std::size_t most = text.size() / SMALLEST_TRANSFER + 1;
  table.senders.reserve(most);
  table.words.reserve(most);
  table.sources.reserve(most);
  table.destination.reserve(most);
  table.first_receiver.reserve(most + 1);
  table.receivers.reserve(text.size() / 2);
  table.first_name.reserve(most + 1);
  table.names.reserve(text.size());
  // Not plain is no error yet: the empty optional sends the caller to the full reader, and the
  // table built so far is dropped.
  if (!documents::read_plain_description(text, options, table, after)) return std::nullopt;
  // The text has been read by now, so a name fault is the final answer: it goes back inside the
  // optional, and the full reader is not run.
  if (auto fault = documents::resolve_names(table, after)) {
    return std::unexpected(refused(documents::TransferList(table), std::move(*fault)));
  }
  return table;
}

// The first fault found in a transfer, kept while the rest of its object is read. Code that sets
// one checks that none is held, so a later fault never replaces it; the offset is turned into a
// line and column only when read_transfer refuses the transfer.
struct Held {
  std::string key;
  std::string what;
  bool named = true;  // whether the message names the transfer
  std::size_t offset = 0;
};

// Reads the text from front to back: read_document calls read_list, which calls read_transfer for
// each element, which calls read_member for the keys it wants. A false result means stop, for one
// of two reasons: refuse has set error_, or in_ has failed on the syntax. A fault that can wait is
// put in Held and the function returns true, having consumed the value, so that reading can go on.
// An object serves for one read, which moves transfers_ out.
class DescriptionReader {
 public:
  DescriptionReader(std::string_view text, const ReadOptions& options)
      : in_(text, options.progress), text_(text) {}

  std::expected<std::vector<Transfer>, DescriptionError> read();

 private:
  std::expected<void, DescriptionError> read_document();
  bool read_list();
  bool read_transfer(std::size_t index);
  bool read_member(Key key, Transfer& t, std::size_t index, std::optional<Held>& held);
  bool read_receivers(Transfer& t, std::optional<Held>& held);
  bool read_destinations(Transfer& t, std::optional<Held>& held);
  bool read_after(std::size_t index, std::optional<Held>& held);
  template <class T>
  bool read_number(std::string_view key, T& out, std::optional<Held>& held);

  // Records the fault with its line and column and returns false, so that a caller can stop with
  // `return refuse(...)`.
  bool refuse(std::optional<std::size_t> transfer, std::string_view name, std::string_view key, std::string what,
              std::size_t offset) {
    const json::Place at = in_.place_of(offset);
    error_ = DescriptionError{.transfer = transfer,
                              .key = std::string(key),
                              .message = place(transfer, name, key) + ": " + std::move(what),
                              .line = at.line,
                              .column = at.column};
    return false;
  }
  DescriptionError syntax() const {
    const json::Place at = in_.place();
    return {.transfer = std::nullopt,
            .key = {},
            .message = "the description: " + in_.error(),
            .line = at.line,
            .column = at.column};
  }

  json::Reader in_;
  std::string_view text_;
  std::vector<Transfer> transfers_;
  // Names from `after`, each with the index of the transfer that wrote it. They are resolved once
  // the whole list is read, so a transfer can name one that comes later.
  std::vector<documents::AfterName> after_;
  // Empty after a false result means that in_ failed, and read_document then words the error with
  // syntax.
  std::optional<DescriptionError> error_;
};

// One line, keys in the order they are read; `after` by name (an index past
// the end as the index).
void write_description(json::Writer& json, documents::TransferList transfers) {
  json.raw("{\"transfers\":[");
  for (std::size_t i = 0; i < transfers.size(); ++i) {
    const documents::TransferRef t = transfers[i];
    if (i > 0) json.raw(',');
    json.raw("{\"name\":");
    json.string(t.name);
    json.raw(",\"sender\":");
    json.number(t.sender);
    json.raw(",\"receivers\":[");
    for (std::size_t r = 0; r < t.receivers.size(); ++r) {
      if (r > 0) json.raw(',');
      json.number(t.receivers[r]);
    }
    json.raw("],\"words\":");
    json.number(t.words);
    json.raw(",\"source\":");
    json.number(t.source);
    json.raw(",\"destination\":");
    // An empty list means that one address holds for all receivers. When there is a list, only the
    // list is written, since the reader sets destination from its first entry again.
    if (t.destinations.empty()) {
      json.number(t.destination);
    } else {
      json.raw('[');
      for (std::size_t r = 0; r < t.destinations.size(); ++r) {
        if (r > 0) json.raw(',');
        json.number(t.destinations[r]);
      }
      json.raw(']');
    }
    if (!t.after.empty()) {
      json.raw(",\"after\":[");
      for (std::size_t a = 0; a < t.after.size(); ++a) {
        if (a > 0) json.raw(',');
        // With 3 transfers, index 1 is written as the name of transfer 1 and index 5 as the number
        // 5, which the reader would take for the name "5".
        if (t.after[a] < transfers.size()) {
          json.string(transfers.name(t.after[a]));
        } else {
          json.number(t.after[a]);
        }
      }
      json.raw(']');
    }
    json.raw('}');
  }
  json.raw("]}");
}

// The full reader: every error worded, with its line, column, key and
// transfer.
std::expected<std::vector<Transfer>, DescriptionError> DescriptionReader::read() {
  // Room for as many transfers as the text could hold: pages the list never
  // reaches are never touched, and the list is never copied as it grows.
  transfers_.reserve(text_.size() / SMALLEST_TRANSFER + 1);
  if (auto read = read_document(); !read) return std::unexpected(std::move(read.error()));
  if (auto fault = documents::resolve_names(transfers_, after_)) {
    return std::unexpected(refused(documents::TransferList(transfers_), std::move(*fault)));
  }
  // A member is not moved on return by itself; without the move the whole list would be copied.
  return std::move(transfers_);
}

std::expected<void, DescriptionError> DescriptionReader::read_document() {
  const json::Kind kind = in_.peek();
  if (kind != json::Kind::Object) {
    if (in_.failed()) return std::unexpected(syntax());
    refuse(std::nullopt, {}, {}, "expected a JSON object", in_.offset());
    return std::unexpected(std::move(*error_));
  }
  in_.enter_object();
  bool listed = false;
  std::string_view key;
  while (in_.next_key(key)) {
    const std::size_t at = in_.offset();
    if (key != "transfers") {
      refuse(std::nullopt, {}, key, "unknown key (known: transfers)", at);
      return std::unexpected(std::move(*error_));
    }
    if (listed) {
      refuse(std::nullopt, {}, key, "the key appears twice", at);
      return std::unexpected(std::move(*error_));
    }
    listed = true;
    if (!read_list()) break;
  }
  // This comes first: a refusal leaves the reader in the middle of the text, so finish would not
  // give the real fault.
  if (error_) return std::unexpected(std::move(*error_));
  if (!in_.finish()) return std::unexpected(syntax());
  // Asked only after finish, so broken text is reported as such and not as a missing key. The
  // empty object {} ends here, with the fault placed at the start of the text.
  if (!listed) {
    refuse(std::nullopt, {}, "transfers", "the key is missing", 0);
    return std::unexpected(std::move(*error_));
  }
  return {};
}

bool DescriptionReader::read_list() {
  const json::Kind kind = in_.peek();
  if (kind != json::Kind::Array) {
    if (in_.failed()) return false;
    return refuse(std::nullopt, {}, "transfers", "expected an array, got " + std::string(json::kind_name(kind)),
                  in_.offset());
  }
  in_.enter_array();
  while (in_.next_element()) {
    if (!read_transfer(transfers_.size())) return false;
  }
  return !in_.failed();
}

// Reads one transfer into a new entry at the end of transfers_. Faults in its keys are held to the
// end of the object; then a held fault is reported first, next a missing key, and last a
// destination list of the wrong length. A syntax error ends the reading at once.
bool DescriptionReader::read_transfer(std::size_t index) {
  const json::Kind kind = in_.peek();
  if (kind != json::Kind::Object) {
    if (in_.failed()) return false;
    return refuse(index, {}, {}, "expected an object, got " + std::string(json::kind_name(kind)), in_.offset());
  }
  in_.enter_object();
  // The reference stays good because nothing else is added to transfers_ before this returns.
  Transfer& t = transfers_.emplace_back();
  std::optional<Held> held;
  unsigned seen = 0;
  std::size_t destination_at = 0;
  std::string_view key;
  while (in_.next_key(key)) {
    const Key known = key_of(key);
    // One bit for each key: "words" is 3, so its bit is 8, and a second "words" finds it set.
    const bool repeat = (seen & (1u << known)) != 0;
    seen |= 1u << known;
    if (!held && known == UNKNOWN) {
      held = Held{std::string(key), "unknown key (known: name, sender, receivers, words, source, destination, after)",
                  true, in_.offset()};
    } else if (!held && repeat) {
      held = Held{std::string(key), "the key appears twice", false, in_.offset()};
    }
    // Once a fault is held, only the name is still read, for the message.
    const bool wanted = !held || (known == NAME && !repeat);
    if (known == DESTINATION) destination_at = in_.offset();
    if (!(wanted ? read_member(known, t, index, held) : in_.skip())) return false;
  }
  if (in_.failed()) return false;
  // With no usable name the index stands in, so transfer 3 is called "3". A fault in the name key
  // itself also falls back to it, dropping a first name that was read before a repeat.
  if ((seen & (1u << NAME)) == 0 || (held && held->key == "name")) t.name = std::to_string(index);
  if (held) {
    return refuse(index, held->named ? std::string_view(t.name) : std::string_view(), held->key,
                  std::move(held->what), held->offset);
  }
  for (const Key required : {SENDER, RECEIVERS, WORDS, SOURCE, DESTINATION}) {
    if ((seen & (1u << required)) == 0) return refuse(index, t.name, KEYS[required], "the key is missing", in_.offset());
  }
  // The keys come in any order, so the two lengths can be compared only once the object has ended.
  // An empty destinations means a single address, which fits any number of receivers.
  if (!t.destinations.empty() && t.destinations.size() != t.receivers.size()) {
    return refuse(index, t.name, "destination",
                  std::to_string(t.destinations.size()) + " addresses for " + std::to_string(t.receivers.size()) +
                      " receivers: a list gives one address per receiver, in receiver order",
                  destination_at);
  }
  return true;
}

// Consumes the one value that follows the key. A value of the wrong form is held as a fault and
// the result is still true; false means only that the text could not be read on.
bool DescriptionReader::read_member(Key key, Transfer& t, std::size_t index, std::optional<Held>& held) {
  switch (key) {
    case NAME: {
      const json::Kind kind = in_.peek();
      if (kind != json::Kind::String) {
        if (in_.failed()) return false;
        if (!held) held = Held{"name", "expected a string, got " + std::string(json::kind_name(kind)), false, in_.offset()};
        return in_.skip();
      }
      std::string_view name;
      if (!in_.string(name)) return false;
      t.name.assign(name);
      return true;
    }
    case SENDER: return read_number("sender", t.sender, held);
    case RECEIVERS: return read_receivers(t, held);
    case WORDS: return read_number("words", t.words, held);
    case SOURCE: return read_number("source", t.source, held);
    case DESTINATION: return read_destinations(t, held);
    case AFTER: return read_after(index, held);
    case UNKNOWN: break;
  }
  return in_.skip();
}

// Reads a number into `out`; one that is not a number of T holds a fault.
template <class T>
bool DescriptionReader::read_number(std::string_view key, T& out, std::optional<Held>& held) {
  const std::size_t at = in_.offset();
  auto value = documents::read_unsigned(in_, std::numeric_limits<T>::digits);
  if (in_.failed()) return false;
  if (value) {
    out = static_cast<T>(*value);
  } else if (!held) {
    held = Held{std::string(key), std::move(value.error()), true, at};
  }
  return true;
}

// Takes three forms: a string holding a tile list, a single number, or an array of numbers. Only
// the string form goes to append_tile_list; inside an array each entry is read as one number.
bool DescriptionReader::read_receivers(Transfer& t, std::optional<Held>& held) {
  if (in_.peek() == json::Kind::String) {
    const std::size_t at = in_.offset();
    std::string_view list;
    if (!in_.string(list)) return false;
    if (auto listed = append_tile_list(list, t.receivers); !listed && !held) {
      held = Held{"receivers", std::move(listed.error()), true, at};
    }
    return true;
  }
  if (in_.peek() != json::Kind::Array) {
    std::uint16_t tile = 0;
    if (!read_number("receivers", tile, held)) return false;
    // After a fault in the number, tile is still 0 and goes into the list, but read_transfer then
    // refuses the whole transfer.
    t.receivers.assign(1, tile);
    return true;
  }
  in_.enter_array();
  for (std::size_t i = 0; in_.next_element(); ++i) {
    const std::size_t at = in_.offset();
    auto tile = documents::read_unsigned(in_, 16);
    if (in_.failed()) return false;
    // Reading goes on past a bad entry to the end of the array, with only the first fault kept;
    // entries count from 0.
    if (!tile && !held) held = Held{"receivers", "entry " + std::to_string(i) + ": " + tile.error(), true, at};
    if (tile) t.receivers.push_back(static_cast<std::uint16_t>(*tile));
  }
  return !in_.failed();
}

// One address for every receiver, or a list of one per receiver.
bool DescriptionReader::read_destinations(Transfer& t, std::optional<Held>& held) {
  if (in_.peek() != json::Kind::Array) return read_number("destination", t.destination, held);
  const std::size_t list_at = in_.offset();
  in_.enter_array();
  for (std::size_t i = 0; in_.next_element(); ++i) {
    const std::size_t at = in_.offset();
    auto address = documents::read_unsigned(in_, 32);
    if (in_.failed()) return false;
    if (!address && !held) held = Held{"destination", "entry " + std::to_string(i) + ": " + address.error(), true, at};
    if (address) t.destinations.push_back(static_cast<std::uint32_t>(*address));
  }
  if (in_.failed()) return false;
  if (!t.destinations.empty()) {
    // Set to the first entry, so [256, 512] leaves 256 here beside the full list.
    t.destination = t.destinations.front();
  } else if (!held) {
    // Refused because an empty destinations stands for a single address, so an empty list could
    // not be told apart from one. When bad entries left the list empty, a fault is already held
    // and stays.
    held = Held{"destination", "an empty list; a list gives one address per receiver, in receiver order", true, list_at};
  }
  return true;
}

// A name in `after`: a string, or an integer standing for its decimal text.
bool DescriptionReader::read_after(std::size_t index, std::optional<Held>& held) {
  const auto entry = [&]() {
    const json::Kind kind = in_.peek();
    if (kind == json::Kind::String) {
      std::string_view name;
      if (!in_.string(name)) return false;
      after_.push_back({index, std::string(name)});
      return true;
    }
    const std::size_t at = in_.offset();
    if (kind == json::Kind::Number) {
      json::Number number;
      if (!in_.number(number)) return false;
      // The number's own text is the name, so 7 gives "7"; one that is not whole, such as 1.5, has
      // been consumed by now and falls through to the held fault.
      if (number.whole) {
        after_.push_back({index, std::string(number.text)});
        return true;
      }
    } else if (kind == json::Kind::Invalid || !in_.skip()) {
      return false;
    }
    if (!held) held = Held{"after", "expected a transfer name, got " + std::string(json::kind_name(kind)), true, at};
    return true;
  };
  // A single entry may stand without brackets, and an empty array names nothing.
  if (in_.peek() != json::Kind::Array) return !in_.failed() && entry();
  in_.enter_array();
  while (in_.next_element()) {
    if (!entry()) return false;
  }
  return !in_.failed();
}

}  // namespace

std::expected<std::vector<Transfer>, DescriptionError> read_exchange(std::string_view text) {
  return read_exchange(text, ReadOptions{});
}

// The plain form first; anything else, or a fault, by the full reader from
// the start, which words every error.
std::expected<std::vector<Transfer>, DescriptionError> read_exchange(std::string_view text,
                                                                     const ReadOptions& options) {
  // Two layers: the optional says whether the text was plain, the expected inside it whether its
  // names resolved.
  if (auto plain = read_plain(text, options)) {
    if (!*plain) return std::unexpected(std::move(plain->error()));
    return std::move(*transfers_of(**plain));
  }
  return DescriptionReader(text, options).read();
}

std::expected<TransferTable, DescriptionError> read_exchange_table(std::string_view text,
                                                                   const ReadOptions& options) {
  // Table and error alike are passed on as they are; only text that is not plain is read as
  // records and then converted.
  if (auto plain = read_plain(text, options)) return std::move(*plain);
  auto records = DescriptionReader(text, options).read();
  if (!records) return std::unexpected(std::move(records.error()));
  return table_of(*records);
}

bool write_exchange(std::span<const Transfer> transfers, std::ostream& out) {
  json::Writer json(out);
  write_description(json, transfers);
  return json.flush();
}

std::string write_exchange(std::span<const Transfer> transfers) {
  json::Writer json;
  write_description(json, transfers);
  return json.take();
}

bool write_exchange(const TransferTable& transfers, std::ostream& out) {
  // Checked before the writer exists, so a faulty table puts nothing in the stream; the caller
  // gets false for this and for a failed flush alike.
  if (documents::table_fault(transfers)) return false;
  json::Writer json(out);
  write_description(json, transfers);
  return json.flush();
}

}  // namespace velquor
