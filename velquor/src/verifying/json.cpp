// The report as one JSON document. Messages are printable ASCII already
// (names are escaped when the sentence is made), so only quotes and
// backslashes need escaping here.

#include "context.hpp"

namespace velquor {
namespace {

class JsonWriter {
 public:
  void open(char bracket) {
    separate();
    out_.push_back(bracket);
    first_ = true;
  }
  void close(char bracket) {
    out_.push_back(bracket);
    first_ = false;
  }
  void key(std::string_view name) {
    separate();
    string(name);
    out_.push_back(':');
    first_ = true;
  }
  void value(std::uint64_t number) {
    separate();
    out_ += std::to_string(number);
  }
  void value(bool flag) {
    separate();
    out_ += flag ? "true" : "false";
  }
  void value(std::string_view text) {
    separate();
    string(text);
  }
  template <class T>
  void field(std::string_view name, const T& v) {
    key(name);
    value(v);
  }
  std::string take() { return std::move(out_); }

 private:
  void separate() {
    if (!first_) out_.push_back(',');
    first_ = false;
  }
  void string(std::string_view text) {
    out_.push_back('"');
    for (const char c : text) {
      if (c == '"' || c == '\\') out_.push_back('\\');
      if (static_cast<unsigned char>(c) < 0x20) {
        out_ += "\\u00";
        out_.push_back("0123456789abcdef"[(c >> 4) & 0xF]);
        out_.push_back("0123456789abcdef"[c & 0xF]);
        continue;
      }
      out_.push_back(c);
    }
    out_.push_back('"');
  }

  std::string out_;
  bool first_ = true;
};

template <class T, class Write>
void array(JsonWriter& json, std::string_view name, const std::vector<T>& items, Write write) {
  json.key(name);
  json.open('[');
  for (const T& item : items) {
    json.open('{');
    write(item);
    json.close('}');
  }
  json.close(']');
}

}  // namespace

std::string write_report_json(const ExchangeReport& report) {
  JsonWriter json;
  json.open('{');
  json.field("clean", report.clean());
  json.field("horizon", std::uint64_t{report.horizon});
  array(json, "programs", report.programs, [&](const VerifiedProgram& p) {
    json.field("logical_tile", std::uint64_t{p.tile});
    json.field("physical_tile", std::uint64_t{p.physical});
    json.field("horizon", std::uint64_t{p.horizon});
    json.field("words", std::uint64_t{p.words});
  });
  array(json, "sends", report.sends, [&](const FoundSend& s) {
    json.field("tile", std::uint64_t{s.tile});
    json.field("start_cycle", std::uint64_t{s.start_cycle});
    json.field("words", std::uint64_t{s.words});
    json.field("direction", std::uint64_t{s.direction});
    json.field("source", std::uint64_t{s.source});
    json.field("word_index", std::uint64_t{s.word_index});
  });
  array(json, "receives", report.receives, [&](const FoundReceive& r) {
    json.field("tile", std::uint64_t{r.tile});
    json.field("sender", std::uint64_t{r.sender});
    json.field("sender_physical", std::uint64_t{r.sender_physical});
    json.field("receive_cycle", std::uint64_t{r.receive_cycle});
    json.field("words", std::uint64_t{r.words});
    json.field("destination", std::uint64_t{r.destination});
    json.field("end_cycle", std::uint64_t{r.end_cycle});
    json.field("word_index", std::uint64_t{r.word_index});
    json.field("well_formed", r.well_formed);
  });
  array(json, "roles", report.roles, [&](const Role& r) {
    json.field("tile", std::uint64_t{r.tile});
    json.field("kind", std::string_view(r.kind == RoleKind::Send ? "send" : "receive"));
    json.field("begin", std::uint64_t{r.begin});
    json.field("end", std::uint64_t{r.end});
    json.field("event", std::uint64_t{r.event});
  });
  array(json, "matches", report.matches, [&](const Match& m) {
    json.field("send", std::uint64_t{m.send});
    json.field("receive", std::uint64_t{m.receive});
    if (m.transfer) json.field("transfer", std::uint64_t{*m.transfer});
  });
  array(json, "findings", report.findings, [&](const Finding& f) {
    json.field("kind", finding_name(f.kind));
    json.field("tile", std::uint64_t{f.tile});
    json.field("cycle", std::uint64_t{f.cycle});
    json.field("word_index", std::uint64_t{f.word_index});
    json.field("message", std::string_view(f.message));
  });
  json.close('}');
  return json.take();
}

}  // namespace velquor
