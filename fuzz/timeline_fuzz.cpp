// Fuzz target: the timeline. Small exchanges whose transfer names and title
// are strung from pieces of markup (`<`, `&`, quotes, `</script>`, control
// characters, bytes that are no UTF-8, text that is) are composed, verified
// (against their description, a description altered so that findings name
// transfers, or with a program word replaced), laid out and written in every
// format. Each string must land escaped for its place: in the SVG and the
// page's markup as entities, shown as valid UTF-8 without control
// characters; in the page's data block and the trace as JSON strings with
// no `<`, `>` or `&`, reading back as the name itself.

#include "check.hpp"
#include "values.hpp"

#include <velquor/composing.hpp>
#include <velquor/timeline.hpp>
#include <velquor/verifying.hpp>

#include <fuzzer/FuzzedDataProvider.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace velquor;
using namespace std::string_view_literals;

const Topology& quarn() {
  static const Topology topology = Topology::quarn();
  return topology;
}

constexpr std::array<std::uint16_t, 8> TILES = {0, 1, 63, 64, 736, 780, 1286, 1471};
constexpr std::string_view REPLACED = "\xEF\xBF\xBD";  // U+FFFD

// A piece of a name: its bytes, and how the markup writers show them (each
// control character and each byte of no valid UTF-8 sequence as U+FFFD).
struct Piece {
  std::string_view raw;
  std::string_view shown;
  bool utf8 = true;  // the bytes are valid UTF-8
};

constexpr std::array<Piece, 28> PIECES = {{
    {"halo", "halo"},
    {"t", "t"},
    {"<", "<"},
    {">", ">"},
    {"&", "&"},
    {"\"", "\""},
    {"'", "'"},
    {"</script>", "</script>"},
    {"<script>alert(1)</script>", "<script>alert(1)</script>"},
    {"<!--", "<!--"},
    {"]]>", "]]>"},
    {"&amp;", "&amp;"},
    {"&#39;", "&#39;"},
    {"\\", "\\"},
    {" ", " "},
    {"\t", "\t"},
    {"\n", "\n"},
    {"\r", REPLACED},
    {"\x01", REPLACED},
    {"\x1b[31m", "\xEF\xBF\xBD[31m"},
    {"\x7f", REPLACED},
    {"\0"sv, REPLACED},
    {"\xC3\xA9", "\xC3\xA9"},                         // e acute
    {"\xE2\x80\xA8", "\xE2\x80\xA8"},                 // line separator
    {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},         // a four-byte character
    {"\xFF", REPLACED, false},                        // never a UTF-8 byte
    {"\xC3", REPLACED, false},                        // a lead byte cut short
    {"\xE2\x82", "\xEF\xBF\xBD\xEF\xBF\xBD", false},  // two bytes of three
}};

// A string of pieces, as given and as shown.
struct Text {
  std::string raw;
  std::string shown;
  bool utf8 = true;
};

Text draw_text(FuzzedDataProvider& in, std::size_t most) {
  Text text;
  const auto count = in.ConsumeIntegralInRange<std::size_t>(0, most);
  for (std::size_t k = 0; k < count; ++k) {
    const Piece& piece = PIECES[in.ConsumeIntegralInRange<std::size_t>(0, PIECES.size() - 1)];
    text.raw += piece.raw;
    text.shown += piece.shown;
    text.utf8 = text.utf8 && piece.utf8;
  }
  return text;
}

std::uint16_t fresh_tile(FuzzedDataProvider& in, std::uint16_t sender, const std::vector<std::uint16_t>& taken) {
  const auto start = in.ConsumeIntegralInRange<std::size_t>(0, TILES.size() - 1);
  for (std::size_t k = 0; k < TILES.size(); ++k) {
    const std::uint16_t tile = TILES[(start + k) % TILES.size()];
    if (tile != sender && std::ranges::find(taken, tile) == taken.end()) return tile;
  }
  return TILES[start];
}

// A valid description: one to four transfers, memory handed out per tile,
// now and then one of two pieces, each maybe after the one before.
std::vector<Transfer> draw_transfers(FuzzedDataProvider& in, std::vector<Text>& names) {
  std::array<std::uint32_t, 1472> window_used{};  // bytes, per tile
  std::array<std::uint32_t, 1472> source_used{};
  std::vector<Transfer> transfers(in.ConsumeIntegralInRange<std::size_t>(1, 4));
  for (std::size_t index = 0; index < transfers.size(); ++index) {
    Transfer& t = transfers[index];
    names.push_back(draw_text(in, 5));
    t.name = names.back().raw;
    t.sender = TILES[in.ConsumeIntegralInRange<std::size_t>(0, TILES.size() - 1)];
    const auto fan = in.ConsumeIntegralInRange<std::size_t>(1, 3);
    while (t.receivers.size() < fan) t.receivers.push_back(fresh_tile(in, t.sender, t.receivers));
    t.words = in.ConsumeIntegralInRange<unsigned>(0, 3) == 3 ? in.ConsumeIntegralInRange<std::uint32_t>(4149, 4400)
                                                             : in.ConsumeIntegralInRange<std::uint32_t>(1, 80);
    t.source = 0x1000 + source_used[t.sender];
    source_used[t.sender] += 4 * t.words;
    std::uint32_t offset = 0;
    for (const std::uint16_t tile : t.receivers) offset = std::max(offset, window_used[tile]);
    for (const std::uint16_t tile : t.receivers) window_used[tile] = offset + 4 * t.words;
    t.destination = RECEIVE_WINDOW_BASE + offset;
    if (index > 0 && in.ConsumeBool()) t.after = {index - 1};
  }
  return transfers;
}

// ---------------------------------------------------------------------------
// Text checks.

// Whether `text` is valid UTF-8 (no overlong form, surrogate or code point
// past U+10FFFF) and, unless `controls`, holds no control character but tab
// and newline.
bool valid_utf8(std::string_view text, bool controls) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      if (!controls && ((lead < 0x20 && lead != '\t' && lead != '\n') || lead == 0x7F)) return false;
      ++i;
      continue;
    }
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (lead < 0xC2 || lead > 0xF4 || i + length > text.size()) return false;
    std::uint32_t point = lead & (0x7Fu >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      point = (point << 6) | (next & 0x3Fu);
    }
    if ((length == 3 && point < 0x800) || (length == 4 && point < 0x10000) || (point >= 0xD800 && point <= 0xDFFF) ||
        point > 0x10FFFF) {
      return false;
    }
    i += length;
  }
  return true;
}

std::string escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::size_t count_folded(std::string_view text, std::string_view part) {
  std::string folded(text);
  std::ranges::transform(folded, folded.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; });
  std::size_t count = 0;
  for (std::size_t at = folded.find(part); at != std::string::npos; at = folded.find(part, at + 1)) ++count;
  return count;
}

// Every `&` in `text` starts one of the entities the writers use.
bool entities_only(std::string_view text) {
  for (std::size_t at = text.find('&'); at != std::string_view::npos; at = text.find('&', at + 1)) {
    const std::string_view rest = text.substr(at + 1);
    if (!rest.starts_with("amp;") && !rest.starts_with("lt;") && !rest.starts_with("gt;") &&
        !rest.starts_with("quot;") && !rest.starts_with("#39;")) {
      return false;
    }
  }
  return true;
}

// Every `<` in `text` opens or closes an element named in `names`.
bool tags_only(std::string_view text, std::span<const std::string_view> names) {
  for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
    const std::size_t begin = text.substr(at + 1).starts_with('/') ? at + 2 : at + 1;
    const std::size_t end = text.find_first_of(" />", begin);
    if (end == std::string_view::npos || std::ranges::find(names, text.substr(begin, end - begin)) == names.end()) {
      return false;
    }
  }
  return true;
}

// What a picture should show: the title and each transfer's name.
struct Expected {
  Text title;
  std::vector<Text> names;

  [[nodiscard]] std::string shown_title(std::string_view fallback) const {
    return title.raw.empty() ? std::string(fallback) : title.shown;
  }
};

// The transfers some bar of the layout is drawn for.
std::vector<bool> drawn_transfers(const TimelineLayout& layout) {
  std::vector<bool> drawn(layout.transfer_names.size(), false);
  for (const TimelineBar& bar : layout.bars) {
    const auto& transfer = layout.groups[bar.group].transfer;
    if (transfer && *transfer < drawn.size()) drawn[*transfer] = true;
  }
  return drawn;
}

void check_svg(const TimelineLayout& layout, const Expected& expected, std::string_view svg) {
  static constexpr std::array<std::string_view, 9> TAGS = {"?xml", "svg",  "title", "style", "rect",
                                                           "text", "line", "g",     "path"};
  FUZZ_CHECK(valid_utf8(svg, false));
  FUZZ_CHECK(tags_only(svg, TAGS));
  FUZZ_CHECK(entities_only(svg));
  FUZZ_CHECK(contains(svg, "<title>" + escaped(expected.shown_title("exchange timeline")) + "</title>"));
  const std::vector<bool> drawn = drawn_transfers(layout);
  for (std::size_t t = 0; t < drawn.size(); ++t) {
    if (drawn[t]) FUZZ_CHECK(contains(svg, " of " + escaped(expected.names[t].shown) + " on tile "));
  }
  for (const TimelineMark& mark : layout.marks) {
    if (valid_utf8(mark.message, false)) FUZZ_CHECK(contains(svg, "<title>" + escaped(mark.message) + "</title>"));
  }
}

// The page's data block: a JSON document inside a script element.
void check_data_block(const TimelineLayout& layout, const Expected& expected, std::string_view block) {
  FUZZ_CHECK(!contains(block, "<") && !contains(block, ">") && !contains(block, "&"));
  const nlohmann::json data = nlohmann::json::parse(block, nullptr, false);
  FUZZ_CHECK(!data.is_discarded());
  if (expected.title.utf8) FUZZ_CHECK(data.at("title") == expected.title.raw);
  const nlohmann::json& names = data.at("names");
  FUZZ_CHECK(names.size() == layout.transfer_names.size());
  for (std::size_t t = 0; t < names.size(); ++t) {
    if (expected.names[t].utf8) FUZZ_CHECK(names[t] == expected.names[t].raw);
  }
  const nlohmann::json& marks = data.at("marks");
  FUZZ_CHECK(marks.size() == layout.marks.size());
  for (std::size_t m = 0; m < marks.size(); ++m) {
    if (valid_utf8(layout.marks[m].message, true)) FUZZ_CHECK(marks[m].at(3) == layout.marks[m].message);
  }
}

void check_html(const TimelineLayout& layout, const Expected& expected, std::string_view html) {
  // Control characters may stand in the data block's JSON strings, never
  // in the markup.
  FUZZ_CHECK(valid_utf8(html, true));
  // The data block and the page's own script, nothing else.
  FUZZ_CHECK(count_folded(html, "<script") == 2 && count_folded(html, "</script") == 2);
  constexpr std::string_view OPEN = "<script type=\"application/json\" id=\"timeline-data\">";
  const std::size_t begin = html.find(OPEN);
  FUZZ_CHECK(begin != std::string_view::npos);
  const std::size_t end = html.find("</script>", begin);
  check_data_block(layout, expected, html.substr(begin + OPEN.size(), end - begin - OPEN.size()));
  // The markup before it: the head, the heading and the findings list.
  static constexpr std::array<std::string_view, 18> TAGS = {"!DOCTYPE", "html",   "head",   "meta",    "title", "style",
                                                            "body",     "header", "h1",     "h2",      "p",     "input",
                                                            "span",     "div",    "canvas", "section", "ol",    "li"};
  const std::string_view markup = html.substr(0, begin);
  FUZZ_CHECK(valid_utf8(markup, false));
  const std::size_t style = markup.find("<style>");
  const std::size_t style_end = markup.find("</style>");
  FUZZ_CHECK(style != std::string_view::npos && style_end != std::string_view::npos);
  for (const std::string_view part : {markup.substr(0, style), markup.substr(style_end)}) {
    FUZZ_CHECK(tags_only(part, TAGS));
    FUZZ_CHECK(entities_only(part));
  }
  const std::string title = escaped(expected.shown_title("exchange timeline"));
  FUZZ_CHECK(contains(markup, "<title>" + title + "</title>"));
  FUZZ_CHECK(contains(markup, "<h1>" + title + "</h1>"));
  // The list names the first thousand findings.
  for (std::size_t m = 0; m < std::min<std::size_t>(layout.marks.size(), 1000); ++m) {
    const std::string& message = layout.marks[m].message;
    if (valid_utf8(message, false)) FUZZ_CHECK(contains(markup, escaped(message) + "</li>"));
  }
}

void check_trace(const TimelineLayout& layout, const Expected& expected, std::string_view trace) {
  FUZZ_CHECK(!contains(trace, "<") && !contains(trace, ">") && !contains(trace, "&"));
  const nlohmann::json document = nlohmann::json::parse(trace, nullptr, false);
  FUZZ_CHECK(!document.is_discarded());
  std::size_t roles = 0;
  std::size_t findings = 0;
  for (const nlohmann::json& event : document.at("traceEvents")) {
    const std::string phase = event.at("ph");
    if (phase == "M" && event.at("name") == "process_name" && expected.title.utf8) {
      FUZZ_CHECK(event.at("args").at("name") == (expected.title.raw.empty() ? "exchange" : expected.title.raw));
    } else if (phase == "X") {
      FUZZ_CHECK(roles < layout.bars.size());
      const std::string name = timeline_group_name(layout, layout.bars[roles++].group);
      if (valid_utf8(name, true)) FUZZ_CHECK(event.at("name") == name);
    } else if (phase == "i") {
      FUZZ_CHECK(findings < layout.marks.size());
      const std::string& message = layout.marks[findings++].message;
      if (valid_utf8(message, true)) FUZZ_CHECK(event.at("args").at("message") == message);
    }
  }
  FUZZ_CHECK(roles == layout.bars.size() && findings == layout.marks.size());
}

// Writes `layout` in every format and checks each.
void check_formats(const TimelineLayout& layout, const Expected& expected) {
  FUZZ_CHECK(layout.transfer_names.size() == expected.names.size());
  for (std::size_t t = 0; t < expected.names.size(); ++t) FUZZ_CHECK(layout.transfer_names[t] == expected.names[t].raw);
  const auto svg = write_timeline_svg(layout);
  FUZZ_CHECK(svg.has_value());
  check_svg(layout, expected, *svg);
  const std::string html = write_timeline_html(layout);
  check_html(layout, expected, html);
  const std::string trace = write_timeline_trace(layout);
  check_trace(layout, expected, trace);
  FUZZ_CHECK(write_timeline(layout, TimelineFormat::Svg) == *svg);
  FUZZ_CHECK(write_timeline(layout, TimelineFormat::Html) == html);
  FUZZ_CHECK(write_timeline(layout, TimelineFormat::Trace) == trace);
}

// ---------------------------------------------------------------------------
// What is drawn.

enum class Report : unsigned { Described, Altered, Bare, ReplacedWord };

ExchangeReport make_report(FuzzedDataProvider& in, Report kind, const std::vector<Transfer>& transfers,
                           ComposedExchange& composed) {
  switch (kind) {
    case Report::Described: {
      auto report = verify_exchange(quarn(), composed.programs, ProgramForm::Whole, transfers);
      FUZZ_CHECK(report.has_value());
      return std::move(*report);
    }
    case Report::Altered: {
      // Findings that name a transfer: one moves other words than described.
      std::vector<Transfer> altered = transfers;
      Transfer& t = altered[in.ConsumeIntegralInRange<std::size_t>(0, altered.size() - 1)];
      (in.ConsumeBool() ? t.words : t.destination) += 4;
      // An alteration the description's own check refuses is drawn bare.
      if (auto report = verify_exchange(quarn(), composed.programs, ProgramForm::Whole, altered)) {
        return std::move(*report);
      }
      break;
    }
    case Report::Bare: break;
    case Report::ReplacedWord: {
      std::vector<std::uint32_t>& words =
          composed.programs[TILES[in.ConsumeIntegralInRange<std::size_t>(0, TILES.size() - 1)]].words;
      words[in.ConsumeIntegralInRange<std::size_t>(0, words.size() - 1)] = fuzz::edgy_u32(in);
      break;
    }
  }
  return verify_exchange(quarn(), composed.programs, ProgramForm::Whole);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  Expected expected;
  expected.title = draw_text(in, 3);
  const std::vector<Transfer> transfers = draw_transfers(in, expected.names);
  const TimelineOptions options{.format = static_cast<TimelineFormat>(in.ConsumeIntegralInRange<unsigned>(0, 2)),
                                .all_tiles = in.ConsumeIntegralInRange<unsigned>(0, 63) == 63,
                                .title = expected.title.raw,
                                .compose = ComposeOptions{.effort = 50, .jobs = 1}};
  auto composed = compose_exchange(quarn(), transfers, options.compose);
  if (!composed) {
    FUZZ_TRACE("refused: %s", composed.error().message.c_str());
    // A receive window overfilled by the longer transfers: the one-call
    // writer refuses the description alike.
    const TimelineSource source{.kind = TimelineSourceKind::Description, .transfers = transfers};
    const auto written = write_timeline(quarn(), source, options);
    FUZZ_CHECK(composed.error().field == "destination");
    FUZZ_CHECK(!written && written.error().kind == TimelineErrorKind::Rejected);
    FUZZ_CHECK(written.error().message == composed.error().message);
    return 0;
  }
  const auto report_kind = static_cast<Report>(in.ConsumeIntegralInRange<unsigned>(0, 3));
  const bool described = in.ConsumeBool();
  // The composed exchange as its document gives it back, when its names are
  // text a document can hold.
  const bool from_document = std::ranges::all_of(expected.names, &Text::utf8) && in.ConsumeBool();
  ComposedExchange drawn = *composed;
  if (from_document) {
    const auto source = read_timeline_source(write_composed_json(*composed));
    FUZZ_CHECK(source.has_value() && source->kind == TimelineSourceKind::Composed);
    drawn = source->composed;
  }
  const ExchangeReport report = make_report(in, report_kind, transfers, drawn);
  const TimelineContext context{
      .title = options.title,
      .transfers = described ? std::span<const Transfer>(transfers) : std::span<const Transfer>(),
      .composed = &drawn,
      .all_tiles = options.all_tiles};
  const TimelineLayout layout = layout_timeline(quarn(), report, context);
  FUZZ_TRACE("%zu transfers, report %u%s%s: %zu lanes, %zu bars, %zu marks", transfers.size(),
             static_cast<unsigned>(report_kind), described ? ", described" : "",
             from_document ? ", from its document" : "", layout.lanes.size(), layout.bars.size(), layout.marks.size());
  check_formats(layout, expected);

  // The one-call writer draws a description as the steps above do; it
  // composes again, so once a format is enough.
  if (report_kind == Report::Described && described && !from_document && options.format == TimelineFormat::Svg) {
    const TimelineSource source{.kind = TimelineSourceKind::Description, .transfers = transfers};
    const auto written = write_timeline(quarn(), source, options);
    FUZZ_CHECK(written.has_value());
    FUZZ_CHECK(*written == *write_timeline(layout, options.format));
  }
  return 0;
}
