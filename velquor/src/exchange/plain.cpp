/*
 * Reads a description in one pass over the text, straight into the columns of a table, provided it
 * keeps to a narrow form of JSON: one object whose sole key is "transfers". Anything outside that
 * form ends the read with a bare false, without a message and without undoing what was already
 * appended to the table and the list of after names. Each transfer appends its lists and name to
 * shared pools while its members are read, and closes its ranges in those pools once its brace is
 * reached. Names in an `after` are only collected, not resolved.
 */
#include "plain.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>

namespace velquor::documents {

namespace {

// Progress is told once per this many bytes, as the full reader does.
constexpr std::size_t REPORT_EVERY = std::size_t{8} << 20;

// The values index KEYS in key_of and are bit positions in the `seen` mask of transfer(), so the
// order here and there must agree.
enum Key : unsigned { NAME, SENDER, RECEIVERS, WORDS, SOURCE, DESTINATION, AFTER, UNKNOWN };
// Bits 1 to 5, which is 62; a transfer may leave out its name and its `after`.
constexpr unsigned REQUIRED = (1u << SENDER) | (1u << RECEIVERS) | (1u << WORDS) | (1u << SOURCE) | (1u << DESTINATION);

Key key_of(std::string_view key) {
  constexpr std::array<std::string_view, 7> KEYS = {"name",   "sender",      "receivers", "words",
                                                    "source", "destination", "after"};
  for (unsigned k = 0; k < KEYS.size(); ++k) {
    if (key == KEYS[k]) return static_cast<Key>(k);
  }
  return UNKNOWN;
}

// A cursor over the text that only moves forward. Helpers do not put it back when they fail, since
// every failure ends the whole read. The text, options, table and list are borrowed and must
// outlive the reader.
class PlainReader {
 public:
  PlainReader(std::string_view text, const ReadOptions& options, TransferTable& table, std::vector<AfterName>& after)
      : begin_(text.data()),
        at_(text.data()),
        end_(text.data() + text.size()),
        progress_(options.progress),
        table_(table),
        after_(after) {}

  bool read() {
    if (!(take('{') && string_is("transfers") && take(':') && take('['))) return false;
    if (!peek_is(']')) {
      do {
        if (!transfer()) return false;
        tell();
      } while (take(','));
    }
    if (!(take(']') && take('}'))) return false;
    space();
    if (at_ != end_) return false;
    // The end is reported even for a text too short to reach the first step.
    if (progress_) progress_(size(), size());
    return true;
  }

 private:
  [[nodiscard]] std::size_t size() const { return static_cast<std::size_t>(end_ - begin_); }

  void space() {
    while (at_ < end_ && (*at_ == ' ' || *at_ == '\n' || *at_ == '\r' || *at_ == '\t')) ++at_;
  }
  // Skips white space even when the answer is false; after a true answer the cursor stands on `c`,
  // so callers may step over it with a plain increment.
  bool peek_is(char c) {
    space();
    return at_ < end_ && *at_ == c;
  }
  bool take(char c) {
    if (!peek_is(c)) return false;
    ++at_;
    return true;
  }

  void tell() {
    const auto done = static_cast<std::size_t>(at_ - begin_);
    if (done < next_report_) return;
    // Counted from the position just reached, not from a multiple of the step, so one long
    // transfer causes one report and not several.
    next_report_ = done + REPORT_EVERY;
    if (progress_) progress_(done, size());
  }

  // A string of printable ASCII without escapes.
  bool string(std::string_view& out) {
    if (!take('"')) return false;
    const char* start = at_;
    while (at_ < end_) {
      const auto c = static_cast<unsigned char>(*at_);
      if (c == '"') {
        // A view into the text, not a copy; refusing escapes is what makes the raw bytes equal to
        // the string's value.
        out = std::string_view(start, static_cast<std::size_t>(at_ - start));
        ++at_;
        return true;
      }
      if (c == '\\' || c < 0x20 || c >= 0x80) return false;
      ++at_;
    }
    return false;
  }
  bool string_is(std::string_view expected) {
    std::string_view got;
    return string(got) && got == expected;
  }

  // An unsigned decimal integer of at most 19 digits, without a leading
  // zero, fraction or exponent; `text` its digits.
  bool digits(std::uint64_t& value, std::string_view& text) {
    space();
    const char* start = at_;
    value = 0;
    while (at_ < end_ && *at_ >= '0' && *at_ <= '9') {
      value = value * 10 + static_cast<std::uint64_t>(*at_ - '0');
      ++at_;
    }
    const auto count = static_cast<std::size_t>(at_ - start);
    // Nineteen nines are below 2^64, so an accepted value has not wrapped. A longer run may wrap
    // in the loop above, but its count refuses it.
    if (count == 0 || count > 19 || (count > 1 && *start == '0')) return false;
    if (at_ < end_ && (*at_ == '.' || *at_ == 'e' || *at_ == 'E')) return false;
    text = std::string_view(start, count);
    return true;
  }
  template <class T>
  bool number(T& out) {
    std::uint64_t value = 0;
    std::string_view text;
    // The column's type sets the range: 65536 is refused for a 16-bit sender.
    if (!digits(value, text) || value > std::numeric_limits<T>::max()) return false;
    out = static_cast<T>(value);
    return true;
  }
  // One number, or a list of them, appended to `out`.
  template <class T>
  bool numbers(std::vector<T>& out) {
    if (!peek_is('[')) {
      T value{};
      if (!number(value)) return false;
      out.push_back(value);
      return true;
    }
    ++at_;
    // An empty list is accepted and appends nothing; a comma before the closing bracket fails, as
    // a number must follow it.
    if (take(']')) return true;
    do {
      T value{};
      if (!number(value)) return false;
      out.push_back(value);
    } while (take(','));
    return take(']');
  }

  bool after_entry(std::size_t index) {
    std::string_view name;
    if (peek_is('"')) {
      if (!string(name)) return false;
    } else {
      // A bare number is kept as its digits: 3 becomes the name "3", which is also the name
      // transfer 3 gets when it is written without one.
      std::uint64_t ignored = 0;
      if (!digits(ignored, name)) return false;
    }
    after_.push_back({index, std::string(name)});
    return true;
  }
  bool after(std::size_t index) {
    if (!peek_is('[')) return after_entry(index);
    ++at_;
    if (take(']')) return true;
    do {
      if (!after_entry(index)) return false;
    } while (take(','));
    return take(']');
  }

  // The fields of the transfer being read that are not pooled as they are read.
  struct Fields {
    std::uint16_t sender = 0;
    std::uint32_t words = 0;
    std::uint32_t source = 0;
    std::uint32_t destination = 0;
    std::size_t own_destinations = 0;  // addresses in a `destination` list
  };

  // Names, receivers and destination lists go directly into the pools, so a key must reach this at
  // most once per transfer; transfer() sees to that with its mask.
  bool member(Key key, Fields& t, std::size_t index) {
    switch (key) {
      case NAME: {
        std::string_view name;
        if (!string(name)) return false;
        table_.names.append(name);
        return true;
      }
      case SENDER: return number(t.sender);
      case RECEIVERS: return numbers(table_.receivers);
      case WORDS: return number(t.words);
      case SOURCE: return number(t.source);
      case DESTINATION: return destination(t, index);
      case AFTER: return after(index);
      case UNKNOWN: break;
    }
    return false;
  }

  // One address, or a list of one per receiver: the first transfer with a
  // list opens every earlier transfer's (empty) range of them.
  bool destination(Fields& t, std::size_t index) {
    if (!peek_is('[')) return number(t.destination);
    // For the first list at transfer 2 this gives 0, 0, 0: the starts of transfers 0, 1 and 2. The
    // end of transfer 2 is pushed when it closes.
    if (table_.first_destination.empty()) table_.first_destination.assign(index + 1, 0);
    const std::size_t before = table_.destinations.size();
    if (!numbers(table_.destinations) || table_.destinations.size() == before) return false;
    // The column also keeps the first address of the list, so it is filled in both forms.
    t.destination = table_.destinations[before];
    t.own_destinations = table_.destinations.size() - before;
    return true;
  }

  bool transfer() {
    // The senders column grows only when a transfer closes, so its size is the index of the one
    // being read.
    const std::size_t index = table_.senders.size();
    if (!take('{')) return false;
    Fields t;
    unsigned seen = 0;
    if (!peek_is('}')) {
      do {
        std::string_view name;
        if (!string(name) || !take(':')) return false;
        const Key key = key_of(name);
        if (key == UNKNOWN || (seen & (1u << key)) != 0) return false;
        seen |= 1u << key;
        if (!member(key, t, index)) return false;
      } while (take(','));
    }
    if (!take('}') || (seen & REQUIRED) != REQUIRED) return false;
    // The last boundary is where this transfer's receivers begin, so `first_receiver` must hold a
    // starting entry before the first transfer. The count is compared only here because the
    // members may come in any order.
    const std::uint64_t receivers = table_.receivers.size() - table_.first_receiver.back();
    if (t.own_destinations != 0 && t.own_destinations != receivers) return false;
    // The index stands in for a missing name, and must be in the pool before the end of the name
    // is recorded below.
    if ((seen & (1u << NAME)) == 0) table_.names.append(std::to_string(index));
    table_.senders.push_back(t.sender);
    table_.words.push_back(t.words);
    table_.sources.push_back(t.source);
    table_.destination.push_back(t.destination);
    table_.first_receiver.push_back(table_.receivers.size());
    table_.first_name.push_back(table_.names.size());
    // Once one transfer has had a list, each later one records an end too; with a single address
    // its range is empty.
    if (!table_.first_destination.empty()) table_.first_destination.push_back(table_.destinations.size());
    return true;
  }

  const char* begin_;
  const char* at_;
  const char* end_;
  std::size_t next_report_ = REPORT_EVERY;
  const std::function<void(std::size_t, std::size_t)>& progress_;
  TransferTable& table_;
  std::vector<AfterName>& after_;
};

}  // namespace

bool read_plain_description(std::string_view text, const ReadOptions& options, TransferTable& table,
                            std::vector<AfterName>& after) {
  return PlainReader(text, options, table, after).read();
}

}  // namespace velquor::documents
