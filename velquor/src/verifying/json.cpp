// The report as one JSON document, streamed.

#include "context.hpp"

#include "json/writer.hpp"

namespace velquor {
namespace {

// Writes a named array with one object per item. It opens and closes the braces itself, so `write`
// should add fields only. An empty vector still gives its key, with an empty array.
template <class T, class Write>
void array(json::Writer& json, std::string_view name, const std::vector<T>& items, Write write) {
  json.key(name);
  json.open('[');
  for (const T& item : items) {
    json.open('{');
    write(item);
    json.close('}');
  }
  json.close(']');
}

// Writes the whole report as one object. The arrays keep the order of the report's vectors, so the
// send and receive numbers in a match can be used as positions in the arrays of those names.
void put_report(json::Writer& json, const ExchangeReport& report) {
  json.open('{');
  json.field("clean", report.clean());
  json.field("horizon", std::uint64_t{report.horizon});
  array(json, "programs", report.programs, [&](const VerifiedProgram& p) {
    // The braces widen each integer to one type and refuse to compile if a field could lose value
    // by it.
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
    // The explicit string_view matters because a bare character pointer converts to bool more
    // readily than to a string_view.
    json.field("kind", std::string_view(r.kind == RoleKind::Send ? "send" : "receive"));
    json.field("begin", std::uint64_t{r.begin});
    json.field("end", std::uint64_t{r.end});
    json.field("event", std::uint64_t{r.event});
  });
  array(json, "matches", report.matches, [&](const Match& m) {
    json.field("send", std::uint64_t{m.send});
    json.field("receive", std::uint64_t{m.receive});
    // The key is absent when no transfer was assigned, as when the programs were verified without
    // a description.
    if (m.transfer) json.field("transfer", std::uint64_t{*m.transfer});
  });
  array(json, "findings", report.findings, [&](const Finding& f) {
    json.field("kind", finding_name(f.kind));
    json.field("tile", std::uint64_t{f.tile});
    json.field("cycle", std::uint64_t{f.cycle});
    // Unlike a match's transfer, a missing word index is written as null, so each finding has the
    // same keys.
    if (f.word_index) {
      json.field("word_index", std::uint64_t{*f.word_index});
    } else {
      json.key("word_index");
      json.null();
    }
    json.field("message", std::string_view(f.message));
  });
  json.close('}');
}

}  // namespace

// Collects the document in memory and hands it over as a string.
std::string write_report_json(const ExchangeReport& report) {
  json::Writer json;
  put_report(json, report);
  return json.take();
}

// Produces the same document on a stream. The result is that of the final flush, so callers should
// check it before relying on the output.
bool write_report_json(const ExchangeReport& report, std::ostream& out) {
  json::Writer json(out);
  put_report(json, report);
  return json.flush();
}

}  // namespace velquor
