#pragma once

// The timeline: a picture of an exchange, which tile sends and receives what,
// and when. The layout (lanes, bars, lines, finding marks) is computed here
// once from the verifier's report, and the HTML page, the SVG and the trace
// writers draw that same layout.

#include <velquor/composing.hpp>
#include <velquor/exchange.hpp>
#include <velquor/export.hpp>
#include <velquor/planning.hpp>
#include <velquor/verifying.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velquor {

/// One tile's lane: a row of the picture. Lanes are in logical order.
struct TimelineLane {
  /// The lane's logical tile.
  std::uint16_t logical_tile = 0;
  /// None for a tile the topology does not have (only findings put one here).
  std::optional<std::uint16_t> physical_tile{};
  /// Cycles covered by the tile's roles.
  std::uint64_t busy_cycles = 0;
  /// Words of the tile's program; 0 when none was read.
  std::size_t program_words = 0;
  /// Index of the lane's first bar in `TimelineLayout::bars`.
  std::uint32_t first_bar = 0;
  /// Number of bars on the lane.
  std::uint32_t bar_count = 0;
};

/// One role drawn as a bar on its tile's lane, from the end of its first
/// event (`begin`) to its end (`end`).
struct TimelineBar {
  /// Index into `TimelineLayout::lanes`.
  std::uint32_t lane = 0;
  /// Send or receive.
  RoleKind kind = RoleKind::Send;
  /// First cycle of the role.
  std::uint32_t begin = 0;
  /// Cycle at which the role ends (at least `begin`).
  std::uint32_t end = 0;
  /// A send's start cycle (its first word leaves) or a receive's receive
  /// cycle (its first word reaches the mux): where lines meet the bar.
  std::uint32_t cycle = 0;
  /// Words moved.
  std::uint32_t words = 0;
  /// Start of the cycles in which the words move: a send's words leave on
  /// `cycle` to `cycle + words - 1`; a receive takes them in the `words`
  /// cycles after its receive cycle. Clipped to the bar.
  std::uint32_t active_begin = 0;
  /// End of the cycles in which the words move (exclusive).
  std::uint32_t active_end = 0;
  /// A send's source or a receive's destination, a byte address.
  std::uint32_t address = 0;
  /// Index into `TimelineLayout::groups`.
  std::uint32_t group = 0;
  /// Index of the role in the report's `roles`.
  std::size_t role = 0;
};

/// A send and the receives it satisfies, or a receive that no send
/// satisfies: one piece of a transfer, what hovering and search show.
struct TimelineGroup {
  /// Index into `TimelineLayout::transfer_names` when the group is known to
  /// belong to a transfer of the description or the composed exchange.
  std::optional<std::uint32_t> transfer{};
  /// Index of the piece within that transfer.
  std::optional<std::uint32_t> piece{};
  /// Index of the send's bar, if the group has a send.
  std::optional<std::uint32_t> send_bar{};
  /// Index of the first bar of the group (the send's, or the lone receive's):
  /// the group's name comes from its tile and cycle without a transfer.
  std::uint32_t first_bar = 0;
};

/// A thin line from a send to one of its receives: from the send bar's lane
/// at its `cycle` to the receive bar's lane at its `cycle`.
struct TimelineLine {
  /// Index of the send's bar.
  std::uint32_t send_bar = 0;
  /// Index of the receive's bar.
  std::uint32_t receive_bar = 0;
};

/// A verifier finding drawn in red at its tile and cycle.
struct TimelineMark {
  /// Index into `TimelineLayout::lanes`.
  std::uint32_t lane = 0;
  /// Cycle of the finding.
  std::uint32_t cycle = 0;
  /// What is wrong.
  FindingKind kind = FindingKind::UnmatchedReceive;
  /// Index of the word the finding points at, in its tile's program; none
  /// when it is about no word.
  std::optional<std::size_t> word_index{};
  /// The verifier's sentence.
  std::string message{};
};

/// Colours of the picture (CSS colour strings), shared by every writer.
struct TimelinePalette {
  /// A send role's bar.
  std::string_view send{};
  /// The cycles of a send in which words leave.
  std::string_view send_active{};
  /// A receive role's bar.
  std::string_view receive{};
  /// The cycles of a receive in which words arrive.
  std::string_view receive_active{};
  /// Lines from sends to receives.
  std::string_view line{};
  /// Verifier findings.
  std::string_view finding{};
  /// The outline of the critical chain's roles and the steps between them.
  std::string_view chain{};
};

/// The palette every writer uses: sends blue, receives orange, findings red.
inline constexpr TimelinePalette TIMELINE_PALETTE{
    .send = "#6fa8dc",
    .send_active = "#1c4f8c",
    .receive = "#f6b26b",
    .receive_active = "#b45f06",
    .line = "#555555",
    .finding = "#e00000",
    .chain = "#7b1fa2",
};

/// Everything the writers draw.
struct TimelineLayout {
  /// Heading of the picture (a file name, for instance).
  std::string title{};
  /// The exchange's horizon: the cycle on which its programs end.
  std::uint32_t horizon = 0;
  /// The lower bound of the composed exchange, when there is one.
  std::optional<std::uint32_t> lower_bound{};
  /// The composed exchange's horizon is proven minimal (then it equals the bound).
  bool optimal = false;
  /// The last cycle the picture must show: the horizon, or a later role
  /// end or finding.
  std::uint32_t extent = 0;
  /// Tiles that take part (have a role).
  std::size_t tiles = 0;
  /// Transfers of the description or composed exchange; without one, the
  /// number of sends.
  std::size_t transfers = 0;
  /// Lane of the tile whose roles cover the most cycles, if any tile has one.
  std::optional<std::uint32_t> busiest_lane{};
  /// Lanes in logical order.
  std::vector<TimelineLane> lanes{};
  /// Bars sorted by lane, then begin.
  std::vector<TimelineBar> bars{};
  /// Groups: sends in the report's order, then receives no send satisfies.
  std::vector<TimelineGroup> groups{};
  /// Names of the transfers of the description or composed exchange.
  std::vector<std::string> transfer_names{};
  /// One line per match.
  std::vector<TimelineLine> lines{};
  /// One mark per finding, in the report's order.
  std::vector<TimelineMark> marks{};
  /// The bars of the composed exchange's critical chain, first to last (a
  /// link that no bar shows is left out).
  std::vector<std::uint32_t> chain_bars{};
  /// What the composed exchange's lower bound is made of, one line
  /// (`witness_sentence`); empty when not known.
  std::string witness{};
};

/// What the layout knows beyond the report.
struct TimelineContext {
  /// Heading of the picture.
  std::string title{};
  /// The exchange description, if there is one: with `composed`, it ties
  /// every send to its transfer by sender tile and start cycle.
  std::span<const Transfer> transfers{};
  /// The composed exchange, if there is one: transfer names, the lower
  /// bound, its witness and the critical chain. Without `transfers`, a send is tied to the piece with its start
  /// cycle, words, addresses and receive cycles (of identical pieces, in order).
  const ComposedExchange* composed = nullptr;
  /// Show every tile of the topology, idle or not.
  bool all_tiles = false;
};

/// Lays out `report` on `topology`. Never fails: roles, matches and findings
/// that refer to nothing are left out.
[[nodiscard]] VELQUOR_API TimelineLayout layout_timeline(const Topology& topology, const ExchangeReport& report,
                                                         const TimelineContext& context);

/// The name of group `group`: its transfer's name, else `tile T cycle C`
/// from its first bar (the send's tile and start cycle, or the lone
/// receive's tile and receive cycle).
[[nodiscard]] VELQUOR_API std::string timeline_group_name(const TimelineLayout& layout, std::size_t group);

/// Output formats of the timeline.
enum class TimelineFormat : std::uint8_t {
  Html,   ///< one self-contained page, drawn on a canvas
  Svg,    ///< a static picture, for small exchanges
  Trace,  ///< Trace Event Format (JSON), one track per tile
};

/// Why a timeline could not be written.
enum class TimelineErrorKind : std::uint8_t {
  Rejected,    ///< the description was refused: by its reader (a repeated name, an `after` naming no transfer) or by `check_description`
  Unreadable,  ///< the input document cannot be read
  TooLarge,    ///< more roles than the SVG writer takes
};

/// Why a timeline could not be written.
struct TimelineError {
  /// What went wrong.
  TimelineErrorKind kind = TimelineErrorKind::Unreadable;
  /// The composer's error, for `Rejected` by the composer.
  std::optional<ComposeError> compose{};
  /// One line a person can act on.
  std::string message{};
};

/// The most roles `write_timeline_svg` draws; past that, use the HTML page.
inline constexpr std::size_t TIMELINE_SVG_ROLE_LIMIT = 5000;

/// The page: one self-contained HTML document, scripts, style and data
/// inline, nothing fetched. Its content security policy admits only its own
/// script and style; every string of the input lands escaped.
[[nodiscard]] VELQUOR_API std::string write_timeline_html(const TimelineLayout& layout);

/// A static SVG of the same picture. Error: `TooLarge` past
/// `TIMELINE_SVG_ROLE_LIMIT` roles.
[[nodiscard]] VELQUOR_API std::expected<std::string, TimelineError> write_timeline_svg(const TimelineLayout& layout);

/// The exchange in the Trace Event Format: one track per lane, one complete
/// event per role (one cycle is one microsecond of `ts`), a flow from each
/// send to each of its receives, an instant event per finding.
[[nodiscard]] VELQUOR_API std::string write_timeline_trace(const TimelineLayout& layout);

/// The layout in `format`.
[[nodiscard]] VELQUOR_API std::expected<std::string, TimelineError> write_timeline(const TimelineLayout& layout,
                                                                                   TimelineFormat format);

/// What a timeline is drawn from.
enum class TimelineSourceKind : std::uint8_t {
  Description,  ///< an exchange description, composed before it is drawn
  Composed,     ///< a composed exchange: its programs, names and lower bound
  Programs,     ///< programs alone; groups are named by tile and cycle
};

/// What a timeline is drawn from; only the fields of `kind` are read.
struct TimelineSource {
  /// Which of the fields below holds the exchange.
  TimelineSourceKind kind = TimelineSourceKind::Programs;
  /// The description, for `Description`.
  std::vector<Transfer> transfers{};
  /// The composed exchange, for `Composed`.
  ComposedExchange composed{};
  /// The programs, for `Programs`.
  std::vector<TileProgram> programs{};
  /// How to read `programs`.
  ProgramForm form = ProgramForm::Whole;
};

/// How to write a timeline.
struct TimelineOptions {
  /// Output format.
  TimelineFormat format = TimelineFormat::Html;
  /// Show idle tiles too.
  bool all_tiles = false;
  /// Heading of the picture.
  std::string title{};
  /// How a description is composed before it is drawn (effort, threads,
  /// progress).
  ComposeOptions compose{};
};

/// Reads a JSON document as a timeline source: a description
/// (`{"transfers": [...]}`, read by `read_exchange`), a composed exchange
/// (the document of `write_composed_json`: `transfers` with `pieces`, and
/// `programs`), or programs (`{"programs": [...]}` whole, or the `"rows"` of
/// the tool's `p2p` and `multicast` documents), each read as
/// `read_exchange`, `read_composed_json` and `read_programs_json` read them.
/// Error: `Unreadable`, naming what is wrong and where.
[[nodiscard]] VELQUOR_API std::expected<TimelineSource, TimelineError> read_timeline_source(std::string_view json);

/// `read_timeline_source`, telling `options.progress` how far it has read.
[[nodiscard]] VELQUOR_API std::expected<TimelineSource, TimelineError> read_timeline_source(
    std::string_view json, const ReadOptions& options);

/// Composes a description, verifies the programs (against the description
/// when there is one), lays them out and writes the timeline. Findings are
/// drawn, not errors. Error: `Rejected` when the composer refuses the
/// description, `TooLarge` from the SVG writer.
[[nodiscard]] VELQUOR_API std::expected<std::string, TimelineError> write_timeline(const Topology& topology,
                                                                                   const TimelineSource& source,
                                                                                   const TimelineOptions& options);

}  // namespace velquor
