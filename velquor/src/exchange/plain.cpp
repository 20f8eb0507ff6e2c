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

enum Key : unsigned { NAME, SENDER, RECEIVERS, WORDS, SOURCE, DESTINATION, AFTER, UNKNOWN };
constexpr unsigned REQUIRED = (1u << SENDER) | (1u << RECEIVERS) | (1u << WORDS) | (1u << SOURCE) | (1u << DESTINATION);

Key key_of(std::string_view key) {
  constexpr std::array<std::string_view, 7> KEYS = {"name",   "sender",      "receivers", "words",
                                                    "source", "destination", "after"};
  for (unsigned k = 0; k < KEYS.size(); ++k) {
    if (key == KEYS[k]) return static_cast<Key>(k);
  }
  return UNKNOWN;
}

class PlainReader {
 public:
  PlainReader(std::string_view text, const ReadOptions& options, std::vector<Transfer>& transfers,
              std::vector<AfterName>& after)
      : begin_(text.data()),
        at_(text.data()),
        end_(text.data() + text.size()),
        progress_(options.progress),
        transfers_(transfers),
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
    if (progress_) progress_(size(), size());
    return true;
  }

 private:
  [[nodiscard]] std::size_t size() const { return static_cast<std::size_t>(end_ - begin_); }

  void space() {
    while (at_ < end_ && (*at_ == ' ' || *at_ == '\n' || *at_ == '\r' || *at_ == '\t')) ++at_;
  }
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
    if (count == 0 || count > 19 || (count > 1 && *start == '0')) return false;
    if (at_ < end_ && (*at_ == '.' || *at_ == 'e' || *at_ == 'E')) return false;
    text = std::string_view(start, count);
    return true;
  }
  template <class T>
  bool number(T& out) {
    std::uint64_t value = 0;
    std::string_view text;
    if (!digits(value, text) || value > std::numeric_limits<T>::max()) return false;
    out = static_cast<T>(value);
    return true;
  }
  // One number, or a list of them; `single` says which was read.
  template <class T>
  bool numbers(std::vector<T>& out, bool& single) {
    single = !peek_is('[');
    if (single) {
      T value{};
      if (!number(value)) return false;
      out.assign(1, value);
      return true;
    }
    ++at_;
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

  bool member(Key key, Transfer& t, std::size_t index) {
    bool single = false;
    switch (key) {
      case NAME: {
        std::string_view name;
        if (!string(name)) return false;
        t.name.assign(name);
        return true;
      }
      case SENDER: return number(t.sender);
      case RECEIVERS: return numbers(t.receivers, single);
      case WORDS: return number(t.words);
      case SOURCE: return number(t.source);
      case DESTINATION:
        if (!numbers(t.destinations, single) || t.destinations.empty()) return false;
        t.destination = t.destinations.front();
        if (single) t.destinations.clear();
        return true;
      case AFTER: return after(index);
      case UNKNOWN: break;
    }
    return false;
  }

  bool transfer() {
    const std::size_t index = transfers_.size();
    Transfer& t = transfers_.emplace_back();
    if (!take('{')) return false;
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
    if (!t.destinations.empty() && t.destinations.size() != t.receivers.size()) return false;
    if ((seen & (1u << NAME)) == 0) t.name = std::to_string(index);
    return true;
  }

  const char* begin_;
  const char* at_;
  const char* end_;
  std::size_t next_report_ = REPORT_EVERY;
  const std::function<void(std::size_t, std::size_t)>& progress_;
  std::vector<Transfer>& transfers_;
  std::vector<AfterName>& after_;
};

}  // namespace

bool read_plain_description(std::string_view text, const ReadOptions& options, std::vector<Transfer>& transfers,
                            std::vector<AfterName>& after) {
  return PlainReader(text, options, transfers, after).read();
}

}  // namespace velquor::documents
