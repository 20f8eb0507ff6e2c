/*
 * Reads an exchange description from JSON into transfers and writes transfers back as JSON, going
 * through a parsed document in memory. Reading runs in stages: the parse with KeyWatch looking on,
 * then the top-level shape, then read_transfer for each list entry, and last resolve, which turns
 * the names in `after` into indices. The first fault found ends the reading and comes back as one
 * DescriptionError. During the parse KeyWatch reports by exception; the helpers after it return
 * std::expected.
 */
#include <velquor/exchange.hpp>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <string>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace velquor {

namespace {

using json = nlohmann::ordered_json;

// Deeper documents are not descriptions; refusing them keeps the parse and
// the value's destruction shallow.
constexpr std::size_t MAX_DEPTH = 16;

// Raised inside the parser callback only, caught in read_exchange.
struct Refusal {
  DescriptionError error;
};

std::string quote_json(std::string_view text) {
  constexpr std::size_t shown = 60;
  std::string out = json(std::string(text.substr(0, shown))).dump();
  // The dots go in before the closing quote: a name of 70 letters shows its first 60, then the
  // dots, all within the quotes.
  if (text.size() > shown) out.insert(out.size() - 1, "...");
  return out;
}

// Names the place of a fault: `transfer 3 ("halo-left"), key "words"`.
std::string place(std::optional<std::size_t> transfer, std::string_view name, std::string_view key) {
  std::string out;
  if (transfer) {
    out = "transfer " + std::to_string(*transfer);
    if (!name.empty()) out += " (" + quote_json(name) + ")";
  } else {
    out = "the description";
  }
  if (!key.empty()) out += ", key " + quote_json(key);
  return out;
}

DescriptionError fault(std::optional<std::size_t> transfer, std::string_view name, std::string_view key,
                       std::string_view what) {
  return {transfer, std::string(key), place(transfer, name, key) + ": " + std::string(what)};
}

// Numbers are JSON unsigned integers, or strings in decimal or after `0x`.
template <class T>
std::expected<T, std::string> read_number(const json& value) {
  // T sets the range: for std::uint16_t the limit is 65535 and the message says 16 bits, so 70000
  // is refused.
  constexpr std::uint64_t max = std::numeric_limits<T>::max();
  const std::string bits = std::to_string(std::numeric_limits<T>::digits);
  std::uint64_t number = 0;
  // The parser stores a non-negative integer as unsigned, so -5 and 1.5 get past this test to the
  // `is_number` refusal.
  if (value.is_number_unsigned()) {
    number = value.get<std::uint64_t>();
  } else if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    std::string_view digits = text;
    int base = 10;
    if (digits.size() >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
      digits.remove_prefix(2);
      base = 16;
    }
    // from_chars takes no 0x prefix, which is why it is cut off first. "0x10" gives 16; "12a"
    // stops at the a and "0x" leaves no digits, so both are refused.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number, base);
    if (digits.empty() || end != digits.data() + digits.size() ||
        (error != std::errc{} && error != std::errc::result_out_of_range)) {
      return std::unexpected(quote_json(text) + " is not a number (decimal, or hexadecimal after 0x)");
    }
    if (error == std::errc::result_out_of_range) return std::unexpected(quote_json(text) + " does not fit " + bits + " bits");
  } else if (value.is_number()) {
    return std::unexpected(value.dump() + " is not an unsigned integer");
  } else {
    return std::unexpected(std::string("expected a number, got ") + value.type_name());
  }
  if (number > max) return std::unexpected(value.dump() + " does not fit " + bits + " bits");
  return static_cast<T>(number);
}

// The parser keeps the last of repeated keys silently; the callback sees
// every key first and refuses a repeat, and refuses documents nested too deep.
class KeyWatch {
 public:
  // The depth is the number of objects and arrays already open: 0 for the document, 1 for the
  // list, 2 for a transfer object and 3 for a transfer's keys. Depth 16 still passes and 17 is
  // refused.
  bool operator()(int depth, json::parse_event_t event, json& parsed) {
    if (static_cast<std::size_t>(depth) > MAX_DEPTH) {
      throw Refusal{fault(std::nullopt, {}, {}, "nested deeper than " + std::to_string(MAX_DEPTH) + " levels")};
    }
    switch (event) {
      case json::parse_event_t::object_start:
        if (depth == 2) ++transfers_;
        // One set for each open object, so the same key in two different transfers is no repeat.
        keys_.emplace_back();
        break;
      case json::parse_event_t::object_end:
        if (!keys_.empty()) keys_.pop_back();
        break;
      case json::parse_event_t::key: {
        const auto& key = parsed.get_ref<const std::string&>();
        if (!keys_.empty() && !keys_.back().insert(key).second) {
          // transfers_ counts objects begun, so inside the third one it is 3 and the index is 2.
          // The transfer's name is left out of the message, as it may not have been parsed yet.
          const auto transfer = depth == 3 && transfers_ > 0 ? std::optional(transfers_ - 1) : std::nullopt;
          throw Refusal{fault(transfer, {}, key, "the key appears twice")};
        }
        break;
      }
      default: break;
    }
    // False would make the parser drop the value from the document.
    return true;
  }

 private:
  std::vector<std::unordered_set<std::string>> keys_;
  std::size_t transfers_ = 0;
};

// A single number becomes a list of one. In an array the first bad entry ends the reading and is
// named by its position from 0; an empty array gives an empty list.
std::expected<std::vector<std::uint16_t>, std::string> read_receivers(const json& value) {
  std::vector<std::uint16_t> tiles;
  if (!value.is_array()) {
    auto tile = read_number<std::uint16_t>(value);
    if (!tile) return std::unexpected(tile.error());
    tiles.push_back(*tile);
    return tiles;
  }
  tiles.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    auto tile = read_number<std::uint16_t>(value[i]);
    if (!tile) return std::unexpected("entry " + std::to_string(i) + ": " + tile.error());
    tiles.push_back(*tile);
  }
  return tiles;
}

// A name in `after`: a string, or an integer standing for its decimal text.
std::expected<std::string, std::string> read_name(const json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number_unsigned()) return std::to_string(value.get<std::uint64_t>());
  return std::unexpected(std::string("expected a transfer name, got ") + value.type_name());
}

// A transfer whose `after` is still in names. Its index list stays empty until resolve fills it,
// since a name may belong to a transfer not read yet.
struct Draft {
  Transfer transfer;
  std::vector<std::string> after;
};

std::expected<Draft, DescriptionError> read_transfer(const json& object, std::size_t index) {
  if (!object.is_object()) {
    return std::unexpected(fault(index, {}, {}, std::string("expected an object, got ") + object.type_name()));
  }
  Draft draft;
  Transfer& t = draft.transfer;
  // The default name: the fourth transfer is "3" if it gives none, and others can name it so in
  // `after`. resolve refuses the description if another transfer is named "3" outright.
  t.name = std::to_string(index);
  if (const auto name = object.find("name"); name != object.end()) {
    if (!name->is_string()) {
      return std::unexpected(fault(index, {}, "name", std::string("expected a string, got ") + name->type_name()));
    }
    t.name = name->get<std::string>();
  }
  // Gives a pointer into the parsed document, not a copy, so the result is good only while that
  // document lives.
  const auto need = [&](std::string_view key) -> std::expected<const json*, DescriptionError> {
    const auto found = object.find(key);
    if (found == object.end()) return std::unexpected(fault(index, t.name, key, "the key is missing"));
    return &*found;
  };
  const auto number = [&]<class T>(std::string_view key, T& out) -> std::expected<void, DescriptionError> {
    auto value = need(key);
    if (!value) return std::unexpected(value.error());
    auto read = read_number<T>(**value);
    if (!read) return std::unexpected(fault(index, t.name, key, read.error()));
    out = *read;
    return {};
  };
  // Runs before the required keys are looked up, so a misspelt key is reported as unknown and not
  // as a missing one; the name was read earlier so that this message can carry it.
  for (const auto& [key, value] : object.items()) {
    static constexpr std::string_view known[] = {"name",   "sender",      "receivers", "words",
                                                 "source", "destination", "after"};
    if (std::ranges::find(known, key) == std::end(known)) {
      return std::unexpected(fault(index, t.name, key, "unknown key (known: name, sender, receivers, words, source, "
                                                       "destination, after)"));
    }
  }
  // From here the order of the reads decides which fault is reported when there are several: a bad
  // sender comes before a bad word count.
  if (auto done = number("sender", t.sender); !done) return std::unexpected(done.error());
  auto receivers = need("receivers");
  if (!receivers) return std::unexpected(receivers.error());
  auto tiles = read_receivers(**receivers);
  if (!tiles) return std::unexpected(fault(index, t.name, "receivers", tiles.error()));
  t.receivers = std::move(*tiles);
  if (auto done = number("words", t.words); !done) return std::unexpected(done.error());
  if (auto done = number("source", t.source); !done) return std::unexpected(done.error());
  if (auto done = number("destination", t.destination); !done) return std::unexpected(done.error());
  if (const auto after = object.find("after"); after != object.end()) {
    const auto add = [&](const json& entry) -> std::expected<void, DescriptionError> {
      auto name = read_name(entry);
      if (!name) return std::unexpected(fault(index, t.name, "after", name.error()));
      draft.after.push_back(std::move(*name));
      return {};
    };
    if (after->is_array()) {
      for (const json& entry : *after) {
        if (auto done = add(entry); !done) return std::unexpected(done.error());
      }
    } else if (auto done = add(*after); !done) {
      return std::unexpected(done.error());
    }
  }
  return draft;
}

// Works in two passes, so a transfer can name one that comes later in the list. A repeated name,
// or one in `after` that matches no transfer, refuses the whole description.
std::expected<std::vector<Transfer>, DescriptionError> resolve(std::vector<Draft>& drafts) {
  std::unordered_map<std::string_view, std::size_t> by_name;
  by_name.reserve(drafts.size());
  for (std::size_t i = 0; i < drafts.size(); ++i) {
    // emplace keeps the entry already there, so on a repeat `at->second` is the earlier transfer's
    // index and the later one is blamed.
    const auto [at, fresh] = by_name.emplace(drafts[i].transfer.name, i);
    if (!fresh) {
      return std::unexpected(fault(i, drafts[i].transfer.name, "name",
                                   "the name is also that of transfer " + std::to_string(at->second)));
    }
  }
  // Every name is resolved before any transfer is moved out: the index
  // views the drafts' names.
  for (std::size_t i = 0; i < drafts.size(); ++i) {
    Transfer& t = drafts[i].transfer;
    t.after.reserve(drafts[i].after.size());
    for (const std::string& name : drafts[i].after) {
      const auto found = by_name.find(name);
      if (found == by_name.end()) {
        return std::unexpected(fault(i, t.name, "after", quote_json(name) + " names no transfer"));
      }
      t.after.push_back(found->second);
    }
  }
  std::vector<Transfer> transfers;
  transfers.reserve(drafts.size());
  for (Draft& draft : drafts) transfers.push_back(std::move(draft.transfer));
  return transfers;
}

}  // namespace

std::expected<std::vector<Transfer>, DescriptionError> read_exchange(std::string_view text) {
  json document;
  try {
    // A fresh KeyWatch for each parse, as it carries the open objects and the count. Its Refusal
    // is no nlohmann exception and needs a catch of its own.
    document = json::parse(text.begin(), text.end(), KeyWatch{});
  } catch (const Refusal& refusal) {
    return std::unexpected(refusal.error);
  } catch (const json::parse_error& error) {
    return std::unexpected(fault(std::nullopt, {}, {}, "not JSON: byte " + std::to_string(error.byte)));
  } catch (const json::exception&) {
    return std::unexpected(fault(std::nullopt, {}, {}, "not JSON"));
  }
  if (!document.is_object()) return std::unexpected(fault(std::nullopt, {}, {}, "expected a JSON object"));
  // Done before the lookup, so {"transfer":[]} is refused for its unknown key and not for the
  // missing list.
  for (const auto& [key, value] : document.items()) {
    if (key != "transfers") return std::unexpected(fault(std::nullopt, {}, key, "unknown key (known: transfers)"));
  }
  const auto list = document.find("transfers");
  if (list == document.end()) return std::unexpected(fault(std::nullopt, {}, "transfers", "the key is missing"));
  if (!list->is_array()) {
    return std::unexpected(
        fault(std::nullopt, {}, "transfers", std::string("expected an array, got ") + list->type_name()));
  }
  std::vector<Draft> drafts;
  drafts.reserve(list->size());
  for (std::size_t i = 0; i < list->size(); ++i) {
    auto draft = read_transfer((*list)[i], i);
    if (!draft) return std::unexpected(draft.error());
    drafts.push_back(std::move(*draft));
  }
  return resolve(drafts);
}

std::string write_exchange(std::span<const Transfer> transfers) {
  json list = json::array();
  for (const Transfer& t : transfers) {
    // ordered_json keeps the order of insertion, so these lines fix the order of the keys in the
    // text.
    json object = json::object();
    object["name"] = t.name;
    object["sender"] = t.sender;
    object["receivers"] = t.receivers;
    object["words"] = t.words;
    object["source"] = t.source;
    object["destination"] = t.destination;
    if (!t.after.empty()) {
      json after = json::array();
      for (const std::size_t index : t.after) {
        // With 3 transfers, index 5 is written as the number 5, since there is no name to look up.
        if (index < transfers.size()) {
          after.push_back(transfers[index].name);
        } else {
          after.push_back(index);
        }
      }
      object["after"] = std::move(after);
    }
    list.push_back(std::move(object));
  }
  // A pair whose first part is a string makes an object here, not an array; dump with no indent
  // gives one line.
  return json{{"transfers", std::move(list)}}.dump();
}

}  // namespace velquor
