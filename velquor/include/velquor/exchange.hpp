#pragma once

// The description of a whole exchange: the transfers it makes, the programs
// of its tiles, and the description's JSON form. The verifier, the composer
// and the timeline all speak it.

#include <velquor/export.hpp>
#include <velquor/planning.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velquor {

/// One transfer of an exchange: `words` words from byte address `source` on
/// the sender to byte address `destination` on every receiver, or to each
/// receiver's own address in `destinations`.
struct Transfer {
  /// Unique within the exchange; the JSON reader defaults it to the index.
  std::string name;
  /// Logical tile that sends.
  std::uint16_t sender = 0;
  /// Logical tiles that receive, in order.
  std::vector<std::uint16_t> receivers;
  /// Number of 32-bit words moved.
  std::uint32_t words = 0;
  /// Byte address of the first word on the sender.
  std::uint32_t source = 0;
  /// Byte address of the first word on every receiver (when `destinations`
  /// is empty).
  std::uint32_t destination = 0;
  /// Indices of the transfers that must end before this one starts.
  std::vector<std::size_t> after;
  /// Byte address of the first word on each receiver, in receiver order;
  /// empty: every receiver uses `destination`. Each receiver's program is
  /// patched with its own address.
  std::vector<std::uint32_t> destinations{};

  /// Equal when every field is equal.
  friend bool operator==(const Transfer&, const Transfer&) = default;
};

/// The byte address of the first word on receiver `receiver` (an index into
/// `transfer.receivers`).
[[nodiscard]] inline std::uint32_t receiver_destination(const Transfer& transfer, std::size_t receiver) noexcept {
  return transfer.destinations.empty() ? transfer.destination : transfer.destinations[receiver];
}

/// A description held flat, for exchanges of millions of transfers: the
/// fields of `Transfer`, one array each, with the receivers, the addresses of
/// their own, the `after` lists and the names pooled. It costs some 40 bytes
/// a transfer and no allocation per transfer. Transfer `t`'s receivers are
/// `receivers[first_receiver[t]]` up to `receivers[first_receiver[t + 1]]`,
/// and its name, destinations and `after` are found alike. Build it with
/// `table_of` or `read_exchange_table`; the functions that take a table
/// refuse one whose arrays do not fit together.
struct TransferTable {
  std::vector<std::uint16_t> senders;       ///< per transfer
  std::vector<std::uint32_t> words;         ///< per transfer
  std::vector<std::uint32_t> sources;       ///< per transfer
  std::vector<std::uint32_t> destination;   ///< per transfer: `Transfer::destination`
  std::vector<std::uint64_t> first_receiver{0};  ///< per transfer, plus one past the end
  std::vector<std::uint16_t> receivers;     ///< every transfer's receivers, in order
  /// Per transfer plus one, or empty when no transfer gives each receiver
  /// its own address; a transfer that does not has an empty range.
  std::vector<std::uint64_t> first_destination{};
  std::vector<std::uint32_t> destinations{};  ///< `Transfer::destinations`, pooled
  /// Per transfer plus one, or empty when no transfer follows another.
  std::vector<std::uint64_t> first_after{};
  std::vector<std::size_t> after{};           ///< `Transfer::after`, pooled
  std::vector<std::uint64_t> first_name{0};   ///< per transfer, plus one past the end
  std::string names;                          ///< every name, one after another

  /// The number of transfers.
  [[nodiscard]] std::size_t size() const noexcept { return senders.size(); }
  /// Whether it holds no transfer.
  [[nodiscard]] bool empty() const noexcept { return senders.empty(); }

  /// Equal when every field is equal.
  friend bool operator==(const TransferTable&, const TransferTable&) = default;
};

/// `transfers`, flat.
[[nodiscard]] VELQUOR_API TransferTable table_of(std::span<const Transfer> transfers);

/// The records of `table`, one per transfer. Error: why the table's arrays
/// do not fit together.
[[nodiscard]] VELQUOR_API std::expected<std::vector<Transfer>, std::string> transfers_of(const TransferTable& table);

/// The tiles of a list such as `274,1286`, `1-1471` or `0,5-9,200` (numbers
/// in decimal, or hexadecimal after `0x`), appended to `tiles` in the order
/// written; a range runs upward and includes both ends. Error: why the text
/// is not such a list (`tile "" is not a number ...`, `"9-3" is not an
/// upward range`), or a list of more than 65536 tiles.
[[nodiscard]] VELQUOR_API std::expected<void, std::string> append_tile_list(std::string_view text,
                                                                            std::vector<std::uint16_t>& tiles);

/// One tile's whole program, as the composer writes it and the verifier
/// reads it.
struct TileProgram {
  /// Logical tile that runs the program.
  std::uint16_t logical_tile = 0;
  /// Its physical tile, when known; the verifier checks it against the
  /// topology.
  std::optional<std::uint16_t> physical_tile;
  /// The instruction words.
  std::vector<std::uint32_t> words;

  /// Equal when every field is equal.
  friend bool operator==(const TileProgram&, const TileProgram&) = default;
};

/// One planned piece of a transfer (a transfer longer than 4148 words is cut
/// into consecutive pieces, addresses advancing).
struct ComposedPiece {
  std::uint32_t start_cycle = 0;              ///< cycle of the sender's send word
  std::uint32_t words = 0;                    ///< words moved, 1 to 4148
  std::uint32_t source = 0;                   ///< byte address on the sender
  /// Byte address on every receiver; when the transfer gives each receiver
  /// its own, the first receiver's (the others' are their own destinations
  /// plus the same offset into the transfer).
  std::uint32_t destination = 0;
  /// Per receiver, in receiver order: the cycle the first word reaches its
  /// mux (start cycle + the route's time to the mux).
  std::vector<std::uint32_t> receive_cycles;
};

/// A transfer as composed: its name and its pieces.
struct ComposedTransfer {
  std::string name;                   ///< the transfer's name in the description
  std::vector<ComposedPiece> pieces;  ///< in address order
};

/// The tile whose roles occupy the most cycles. A role occupies its tile
/// from its first cycle to its end: a send the cycles its words leave on
/// (`words` cycles), a receive from the cycle after its mux wait to the end
/// of its final delay (twice the receiving tile's row, plus `words`, plus 57
/// cycles). Roles on one tile never overlap, so no schedule ends before its
/// busiest tile's cycles: a lower bound is never below them.
struct BusyTile {
  std::uint16_t tile = 0;    ///< logical tile; the lowest of equals
  std::uint64_t cycles = 0;  ///< the cycles its roles occupy

  /// Equal when every field is equal.
  friend bool operator==(const BusyTile&, const BusyTile&) = default;
};

/// Why a role of the critical chain starts on the cycle it does.
enum class ChainReason : std::uint8_t {
  Earliest,   ///< the first link: its piece starts at its earliest possible cycle
  TileBusy,   ///< its tile was busy with the previous link until the cycle it begins on
  After,      ///< its transfer follows the previous link's (`after`): it starts the cycle after that role ends
  SamePiece,  ///< it is another role of the previous link's piece, which starts with it
  Later,      ///< the first link: it starts later than anything before it requires (the search placed it so)
};

/// A send or a receive.
enum class LinkRole : std::uint8_t {
  Send,     ///< the sender's role
  Receive,  ///< a receiver's role
};

/// One role of the critical chain: the cycles it holds its tile, and why it
/// could not start sooner.
struct ChainLink {
  std::size_t transfer = 0;                    ///< index of the transfer in the description
  std::uint32_t piece = 0;                     ///< its piece, from 0
  std::uint16_t tile = 0;                      ///< logical tile of the role
  LinkRole role = LinkRole::Send;              ///< send or receive
  std::uint32_t begin = 0;                     ///< first cycle of the role (a receive: the cycle after its mux wait)
  std::uint32_t end = 0;                       ///< its end, the last cycle it holds the tile for itself
  ChainReason reason = ChainReason::Earliest;  ///< why it starts on `begin`

  /// Equal when every field is equal.
  friend bool operator==(const ChainLink&, const ChainLink&) = default;
};

/// Which part of the lower bound gave its value.
enum class WitnessKind : std::uint8_t {
  None,          ///< no bound to explain (no transfers)
  Tile,          ///< one tile: its roles from their earliest start, back to back, then the road ahead of them
  Piece,         ///< one piece alone, started at its earliest cycle
  AfterPath,     ///< a path of `after`, each transfer starting the cycle after the one before ends
  WindowSearch,  ///< the time windows of every piece refused the horizon one below the bound
  ExactSearch,   ///< the exact search refused the horizon one below the bound
  /// the exact search refused the horizon one below the bound on a busy
  /// tile's neighbourhood: the transfers with a role on the tile or on a
  /// tile it shares a piece with, only their roles on those tiles kept
  Neighbourhood,
};

/// What the lower bound is made of: `value == head + load + roles - 1 +
/// ahead` for a tile, the piece's or the path's end for those, `refused + 1`
/// for a search.
struct BoundWitness {
  WitnessKind kind = WitnessKind::None;  ///< which part gave the bound
  std::uint32_t value = 0;               ///< the bound it gives: the composed exchange's `lower_bound`
  /// `Tile`: the logical tile; `Neighbourhood`: the busy tile at its centre.
  std::uint16_t tile = 0;
  /// `Tile`: the earliest cycle any of the roles counted may begin on.
  std::uint32_t head = 0;
  /// `Tile`: the cycles those roles run, counted as `busiest_tile` counts
  /// them; a tile's next role starts a cycle after one ends at the
  /// earliest, so `roles - 1` more cycles lie between them.
  std::uint32_t load = 0;
  /// `Tile`: the cycles the exchange must still run from the cycle the last
  /// of them ends on.
  std::uint32_t ahead = 0;
  /// `Tile`: how many of the tile's roles are counted.
  std::uint32_t roles = 0;
  /// `Piece`: its transfer; `AfterPath`: the transfers of the path, first to
  /// last; `Neighbourhood`: the transfers with a role kept, by index.
  std::vector<std::size_t> transfers{};
  /// `Piece`: the piece of the transfer, from 0.
  std::uint32_t piece = 0;
  /// `WindowSearch`, `ExactSearch` and `Neighbourhood`: the horizon refused, `value - 1`.
  std::uint32_t refused = 0;
  /// `Neighbourhood`: the tiles whose roles were kept, the busy tile first,
  /// then by number.
  std::vector<std::uint16_t> tiles{};

  /// Equal when every field is equal.
  friend bool operator==(const BoundWitness&, const BoundWitness&) = default;
};

/// Where the busiest tile waits: its idle cycles to the horizon,
/// and the longest of its gaps with the roles that end it.
struct TileWait {
  std::uint16_t tile = 0;          ///< the busiest tile (see `BusyTile`)
  std::uint32_t idle = 0;          ///< the horizon less its `BusyTile::cycles`: the cycles no role of it runs
  std::uint32_t gap_begin = 0;     ///< first cycle of its longest gap before a role (the earliest of equals)
  std::uint32_t gap_cycles = 0;    ///< that gap's length; 0 when the tile never waits
  /// What the role after the gap waited for, as chain links ending at that
  /// role (empty when the tile never waits).
  std::vector<ChainLink> waits_for{};

  /// Equal when every field is equal.
  friend bool operator==(const TileWait&, const TileWait&) = default;
};

/// The result of `compose_exchange`.
struct ComposedExchange {
  std::uint32_t horizon = 0;                ///< the cycle on which every program ends
  std::uint32_t lower_bound = 0;            ///< no schedule under the rules ends earlier; never below the busiest tile's cycles
  bool optimal = false;                     ///< proven: no schedule ends earlier than `horizon` (then `lower_bound == horizon`)
  std::vector<ComposedTransfer> transfers;  ///< in the order of the description
  std::vector<TileProgram> programs;        ///< one per logical tile, in order
  /// The chain of roles that ends at the horizon, first to last: the first
  /// starts at its piece's earliest cycle, each later one on the cycle its
  /// reason frees it, and the last ends on the horizon. Empty without
  /// transfers, and in documents that do not carry it.
  std::vector<ChainLink> critical_chain{};
  /// What the lower bound is made of; `None` in documents that do not carry it.
  BoundWitness bound_witness{};
  /// Where the busiest tile waits; none without transfers, and in documents.
  std::optional<TileWait> busiest_wait{};
  /// The schedule, flat: the start cycle of every piece, the transfers in
  /// the description's order and each one's pieces in address order. With
  /// the description it gives all that `transfers` spells out piece by
  /// piece. Empty in documents.
  std::vector<std::uint32_t> piece_starts{};
};

/// The name of a reason in the composed document: `earliest`, `tile`,
/// `after`, `piece` or `later`.
[[nodiscard]] VELQUOR_API std::string_view chain_reason_name(ChainReason reason) noexcept;

/// The name of a witness kind in the composed document: `none`, `tile`,
/// `piece`, `after_path`, `window_search`, `exact_search` or `neighbourhood`.
[[nodiscard]] VELQUOR_API std::string_view witness_kind_name(WitnessKind kind) noexcept;

/// One line that says what `exchange`'s lower bound is made of, in the
/// exchange's terms, naming transfers by their names. A tile: its roles
/// from their earliest cycle, a cycle apart, and what must run after them,
/// with their sum (tile 3: 2 roles run 187 cycles from cycle 0, a cycle
/// apart, and the exchange 0 more after them: 0 + 187 + 1 + 0 = 188). A
/// piece alone, from its earliest start, with the cycle it ends on. An
/// `after` path (a long one as its first, a count and its last), each
/// starting after the one before ends. A search: no schedule ends on the
/// cycle below the bound or sooner, and what the time windows or the exact
/// search found. Empty for `None`.
[[nodiscard]] VELQUOR_API std::string witness_sentence(const ComposedExchange& exchange);

/// One line for link `index` of `links` (`exchange.critical_chain`, or a
/// tile's `waits_for`): the role, its tile and cycles, and why it starts
/// there (`receive of "forward" on tile 1286, cycles 106-227: same piece`),
/// naming transfers by `exchange`'s names. Empty past the end of `links`.
[[nodiscard]] VELQUOR_API std::string chain_link_sentence(const ComposedExchange& exchange,
                                                          std::span<const ChainLink> links, std::size_t index);

/// How the verifier reads its programs: whole programs, as
/// `PlanProgramBuilder::finish` returns them, or single executable rows
/// (nine words, zeros after the return). A nine-word program whose return is
/// in word 8 looks like a row, so the caller says which.
enum class ProgramForm : std::uint8_t {
  Whole,  ///< Whole programs; their horizons must agree.
  Rows,   ///< Nine-word rows, zeros after the return; horizons may differ.
};

/// Whether a description could not be read as JSON of its form, or was read
/// and refused.
enum class DescriptionErrorKind : std::uint8_t {
  Malformed,  ///< not JSON, a wrong type, an unknown or repeated key, a number that does not fit
  Refused,    ///< a repeated name, an `after` naming no transfer
};

/// Why a description could not be read.
struct DescriptionError {
  /// Malformed text, or a readable description refused.
  DescriptionErrorKind kind = DescriptionErrorKind::Malformed;
  /// Index of the transfer at fault; none when the document itself is.
  std::optional<std::size_t> transfer;
  /// The key at fault (`words`, `after`, ...); empty when none is.
  std::string key;
  /// One line that names the transfer and the key and says what is wrong,
  /// for example `transfer 3 ("halo-left"), key "words": 70000000000 does not fit 32 bits`,
  /// or where the text stops being JSON: `the description: line 4, column
  /// 17: expected ',' or '}', found ']'`.
  std::string message;
  /// Line and column (from 1; columns count bytes) of the fault in the text;
  /// 0 when it is no one place (a repeated name, an `after` naming no
  /// transfer).
  std::size_t line = 0;
  std::size_t column = 0;  ///< see `line`
};

/// Why a description cannot be carried out, whatever the schedule: the
/// transfer and the field at fault.
struct DescriptionFault {
  std::size_t transfer = 0;            ///< index of the transfer at fault
  std::string name;                    ///< its name
  std::string field;                   ///< the field at fault (`words`, `after`, ...)
  std::optional<std::size_t> other;    ///< the other transfer, where two are involved
  std::optional<ExchangeError> cause;  ///< the library error behind it, if any
  std::string message;                 ///< one line, e.g. `transfer 3 ("halo-left"): words: ...`
};

/// Judges a description on `topology`, in this order: each transfer on its
/// own, in description order (a count outside 1 to 8192, the receive
/// window's size; a sender off the board; a receiver list that is empty,
/// repeats, holds the sender or leaves the board; a source or destination
/// the patch operations refuse, or a range that runs past the 18-bit word
/// space or the receive window; an `after` index past the end), then a
/// cycle through `after`, then destinations overlapping on a common
/// receiver, then a send from memory another transfer writes on the sender
/// without `after` ordering the two, directly or through others. The
/// composer and the verifier refuse exactly what this refuses, with its
/// message. An empty description is sound.
[[nodiscard]] VELQUOR_API std::expected<void, DescriptionFault> check_description(const Topology& topology,
                                                                                 std::span<const Transfer> transfers);

/// `check_description` on a table. Error also: a table whose arrays do not
/// fit together (field `table`).
[[nodiscard]] VELQUOR_API std::expected<void, DescriptionFault> check_description(const Topology& topology,
                                                                                 const TransferTable& transfers);

/// The faults of a description that one judgement finds, as a compiler
/// reports every error of a file up to a limit.
struct DescriptionFaults {
  std::vector<DescriptionFault> faults;  ///< the first of them, up to the limit asked for
  std::size_t total = 0;                 ///< how many were found, those past the limit too
};

/// The most faults `description_faults` keeps by default.
inline constexpr std::size_t DESCRIPTION_FAULTS_SHOWN = 20;

/// Every fault `check_description` can find in one pass, in its order: each
/// transfer's first fault on its own, in description order; a cycle through
/// `after` (when every `after` names a transfer); then the overlapping
/// destinations (each pair once) and the unordered reads of written memory
/// among the transfers that passed their own checks. Keeps the first
/// `limit`; the first is the fault `check_description` returns, and none
/// means the description is sound.
[[nodiscard]] VELQUOR_API DescriptionFaults description_faults(const Topology& topology,
                                                               std::span<const Transfer> transfers,
                                                               std::size_t limit = DESCRIPTION_FAULTS_SHOWN);

/// `description_faults` on a table; a table whose arrays do not fit together
/// is its one fault.
[[nodiscard]] VELQUOR_API DescriptionFaults description_faults(const Topology& topology,
                                                               const TransferTable& transfers,
                                                               std::size_t limit = DESCRIPTION_FAULTS_SHOWN);

/// Why a composed document or a programs document could not be read.
struct DocumentError {
  /// One line that says where and what: `line 1, column 105: expected ',' or
  /// ']', found '}'`, or `programs[3], key "words", word 5: "xyz" is not a
  /// word (up to 8 hex digits)`.
  std::string message;
  std::size_t line = 0;    ///< line of the fault in the text, from 1; 0 when none
  std::size_t column = 0;  ///< its column, from 1, in bytes; 0 when none
};

/// How a document is read.
struct ReadOptions {
  /// Called now and then on the calling thread with the bytes read and the
  /// bytes in all, for a progress display; may be empty.
  std::function<void(std::size_t, std::size_t)> progress{};
};

/// The deepest nesting of arrays and objects a document may have.
inline constexpr std::size_t MAX_DOCUMENT_DEPTH = 64;

/// Reads the JSON form of an exchange description:
/// `{"transfers": [{"name": ..., "sender": ..., "receivers": [...], "words": ...,
/// "source": ..., "destination": ..., "after": [names]}, ...]}`. `name` is
/// optional (default: the index as a string) and unique; `receivers` may be a
/// single number or a string in the list syntax of `append_tile_list`
/// (`"1-100,200"`); `destination` may be a list of one address per receiver,
/// in receiver order (it fills `destinations`, and `destination` takes the
/// first); numbers are JSON integers or strings in decimal or `0x` hex.
/// Error (`Malformed`): malformed JSON, an unknown or repeated key, a missing
/// key, a number that does not fit its type (16 bits for tiles, 32 for the
/// rest), a malformed tile list, a `destination` list whose length is not the
/// number of receivers; (`Refused`): a repeated name, an `after` naming no transfer. Range
/// rules (tiles, counts, addresses) are `check_description`'s. Reading
/// is one pass, linear in the text; memory follows the transfers built.
[[nodiscard]] VELQUOR_API std::expected<std::vector<Transfer>, DescriptionError> read_exchange(std::string_view json);

/// `read_exchange`, telling `options.progress` how far it has read.
[[nodiscard]] VELQUOR_API std::expected<std::vector<Transfer>, DescriptionError> read_exchange(
    std::string_view json, const ReadOptions& options);

/// `read_exchange` into a table: the same transfers and the same errors,
/// without a record per transfer. A description in the plain form (keys in
/// quotes, unsigned decimal numbers, names without escapes, as programs
/// write them) goes straight into the table.
[[nodiscard]] VELQUOR_API std::expected<TransferTable, DescriptionError> read_exchange_table(
    std::string_view json, const ReadOptions& options = {});

/// The JSON form of `transfers` (one line, keys in the order above, `after`
/// by name, `destination` as the list `destinations` when that is not empty).
/// An `after` index past the end is written as the index.
[[nodiscard]] VELQUOR_API std::string write_exchange(std::span<const Transfer> transfers);

/// `write_exchange` streamed to `out`; false when the stream failed.
[[nodiscard]] VELQUOR_API bool write_exchange(std::span<const Transfer> transfers, std::ostream& out);

/// `write_exchange` of a table, streamed to `out`: the same bytes as of its
/// records. False when the stream failed or the table's arrays do not fit
/// together (then nothing is written).
[[nodiscard]] VELQUOR_API bool write_exchange(const TransferTable& transfers, std::ostream& out);

/// The composed exchange as one JSON document (the tool's `compose --format
/// json`): `{"horizon", "lower_bound", "optimal", "transfers": [{"name",
/// "pieces": [{"start_cycle", "words", "source", "destination",
/// "receive_cycles"}]}], "programs": [{"logical_tile", "physical_tile",
/// "word_count", "words"}]}`.
[[nodiscard]] VELQUOR_API std::string write_composed_json(const ComposedExchange& exchange);

/// `write_composed_json` streamed to `out`, never whole in memory; false when
/// the stream failed.
[[nodiscard]] VELQUOR_API bool write_composed_json(const ComposedExchange& exchange, std::ostream& out);

/// The same document, streamed to `out`, from `exchange` and the
/// description it was composed from, on `topology`: when `exchange.transfers`
/// is empty (composed with `ComposeOptions::transfers` off), each transfer's
/// pieces are written from the description and `exchange.piece_starts`, with
/// no record per piece in memory. False when the stream failed.
[[nodiscard]] VELQUOR_API bool write_composed_json(const ComposedExchange& exchange, const Topology& topology,
                                                   std::span<const Transfer> description, std::ostream& out);

/// The same from a table; false also when its arrays do not fit together.
[[nodiscard]] VELQUOR_API bool write_composed_json(const ComposedExchange& exchange, const Topology& topology,
                                                   const TransferTable& description, std::ostream& out);

/// Reads the document `write_composed_json` writes. `lower_bound` and
/// `optimal` are optional; other keys are passed over.
[[nodiscard]] VELQUOR_API std::expected<ComposedExchange, DocumentError> read_composed_json(
    std::string_view json, const ReadOptions& options = {});

/// Programs as a document gives them.
struct ProgramsDocument {
  ProgramForm form = ProgramForm::Whole;  ///< whole programs, or rows
  std::vector<TileProgram> programs;      ///< in the document's order
};

/// Reads `{"programs": [{"logical_tile": N, "physical_tile": N, "words":
/// [...]}, ...]}` (whole programs; a composed document is one) or `{"rows":
/// [...]}` of the same entries (rows, as the plan commands print them).
/// `physical_tile` is optional (absent or null); other keys are passed over.
/// Tiles are JSON integers or numbers in strings (decimal or `0x` hex); words
/// are JSON integers or strings of up to 8 hex digits, with or without `0x`.
[[nodiscard]] VELQUOR_API std::expected<ProgramsDocument, DocumentError> read_programs_json(
    std::string_view json, const ReadOptions& options = {});

/// The kinds of document the tool reads.
enum class DocumentKind : std::uint8_t {
  Description,  ///< `transfers` without `programs`
  Composed,     ///< `transfers` and `programs`
  Programs,     ///< `programs` or `rows`, without `transfers`
};

/// Tells a document's kind from its top-level keys, found by a light scan of
/// strings and brackets; the reader of that kind then checks everything.
/// Error: not a JSON object, or none of those keys.
[[nodiscard]] VELQUOR_API std::expected<DocumentKind, DocumentError> document_kind(std::string_view json);

}  // namespace velquor
