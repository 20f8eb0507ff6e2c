#pragma once

// Exchange verification: reads finished tile programs, nothing but their
// words, and proves that every receive has its send on the right cycle and
// that the data moved is the data asked for.
//
// The model, in the hardware's terms and with the timing the planners use:
//
// Timeline. A tile's timeline starts at cycle 0. Each word starts on the
// current cycle and advances it by `instruction_advance`: a delay, PIC delay
// or XPIC delay by its count field plus one, a send or send-off by the words
// it sends, any other word by nothing. A program starts with
// `ROW_ENTRY_INSTRUCTION`, holds it once, and its instructions end at the
// first `ROW_RETURN_INSTRUCTION`; in a row (nine words) only zeros follow.
// The program's event horizon is the cycle its instructions end on.
//
// Sends. A send starts on the cycle of a send word and carries its count
// field plus one words, plus the words of a send-off that directly follows
// it. Its direction is the send word's low three bits, its source the
// base-word field times 4. A send-off that does not directly follow a send is
// a finding.
//
// Receives. A receive starts at a mux wait: an XPIC delay whose low 13 bits
// name the sender's physical tile. Its receive cycle is the last cycle the
// wait covers (its start plus its advance, minus one): the cycle on which the
// first word reaches the receiving tile's mux. With `phase` twice the
// receiving tile's row and n the count, the words after the wait are exactly
// one of
//
//   PIC(phase + 51), DELAY(5)                                  n = 1
//   XPIC(n - 1, 0x640), PIC(51 - n + phase), DELAY(n + 4)      n = 1 to 51
//   PIC(phase + 50), XPIC(0, 0x640), DELAY(56)                 n = 52
//   PIC(phase + 51), XPIC(n - 53, 0x640), DELAY(56)            n = 53 to 4148
//
// where PIC(x) is a PIC delay of count field x, XPIC(x, 0x640) an XPIC
// delay of count field x and operand 0x640 (a receive stage), and DELAY(x)
// is `delay(x)`: the receive's tail. A tail may be a longer delay, which also
// holds the wait that follows the receive (one word where two would end on
// the same cycle); the receive ends after DELAY(x)'s own x + 1 cycles. The
// PIC delay's operand (bits 0 to 17) is the destination's word address. Other words after a wait are a `receive-shape` finding; a PIC
// count that fits no shape for the tile's phase (a wrong count, a wrong
// phase, a 52-word stage with a 53-word PIC count) is `pic-count`.
//
// Matching. A receive on tile R from sender S with receive cycle c and count
// n is satisfied by the one send of S that starts on cycle s with
// s + time_to_mux(S, R) = c, carries n words and goes in direction(S, R) or
// in direction 3 (both ways). Every receive must be satisfied and every send
// must satisfy at least one receive.
//
// Roles. Each send and each receive occupies the half-open interval
// [begin, end) of its tile's cycles: `begin` is the first cycle after its
// first event's wait (a send: the cycle its send word starts; a receive: its
// receive cycle + 1, when its first stage word starts) and `end` the first
// cycle after it (a send: start + words; a receive: the end of its tail).
//
// Memory. A receive's destination (n words) lies inside the receive window
// (0x50000 to 0x57FFC); two receives on one tile never write overlapping
// words; a send's source stays inside the 18-bit word address space.
//
// Exchange end. Whole programs all end on one cycle; a program whose horizon
// differs from the others' is a finding.
//
// Input. Two programs for one logical tile, a tile the topology does not
// have, or a given physical tile that disagrees with the topology are
// findings; the program is then skipped (a disagreeing physical tile only
// reported).
//
// Against a description. Per (sender, receiver) pair, the source-to-
// destination word ranges moved, merged where contiguous, equal those the
// transfers ask for; a transfer with `after` starts after every role of the
// transfers it names has ended; a tile that forwards words it receives for a
// transfer that comes after the receiving one sends them only once the
// receive that writes them has ended.

#include <velquor/exchange.hpp>
#include <velquor/export.hpp>
#include <velquor/planning.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velquor {

/// A program the verifier read (skipped programs are not listed).
struct VerifiedProgram {
  std::uint16_t tile = 0;      ///< logical tile
  std::uint16_t physical = 0;  ///< its physical tile, from the topology
  std::uint32_t horizon = 0;   ///< cycle on which its instructions end
  std::size_t words = 0;       ///< number of words given
};

/// A send found in a program.
struct FoundSend {
  std::uint16_t tile = 0;         ///< logical tile
  std::uint32_t start_cycle = 0;  ///< cycle of the send word
  std::uint32_t words = 0;        ///< words sent, with a following send-off
  std::uint32_t direction = 0;    ///< low three bits of the send word
  std::uint32_t source = 0;       ///< byte address of the first word
  std::size_t word_index = 0;     ///< index of the send word in its program
};

/// A receive found in a program.
struct FoundReceive {
  std::uint16_t tile = 0;             ///< logical tile
  std::uint16_t sender_physical = 0;  ///< physical tile named by the mux wait
  std::uint16_t sender = 0;           ///< its logical tile
  std::uint32_t receive_cycle = 0;    ///< last cycle the mux wait covers
  std::uint32_t words = 0;            ///< count n; 0 when not `well_formed`
  std::uint32_t destination = 0;      ///< byte address of the first word
  std::uint32_t end_cycle = 0;        ///< end of the receive's tail, as its shape gives it
  std::size_t word_index = 0;         ///< index of the mux wait in its program
  /// False when the words after the mux wait fit no receive shape; such a
  /// receive still claims the send that arrives on its cycle, but its count
  /// and destination are unknown.
  bool well_formed = true;
};

/// Whether a role is a send or a receive.
enum class RoleKind : std::uint8_t {
  Send,     ///< `event` indexes `ExchangeReport::sends`.
  Receive,  ///< `event` indexes `ExchangeReport::receives`.
};

/// The half-open interval [begin, end) of cycles a send or receive occupies
/// on its tile. A send: from its send word's cycle to start + words. A
/// receive: from its receive cycle + 1 to the end of its tail (the cycles its
/// shape gives the final delay, not the wait a longer one also holds).
struct Role {
  std::uint16_t tile = 0;          ///< logical tile
  RoleKind kind = RoleKind::Send;  ///< send or receive
  std::uint32_t begin = 0;         ///< first cycle of the role
  std::uint32_t end = 0;           ///< first cycle after the role
  std::size_t event = 0;           ///< index into `sends` or `receives`, by `kind`
};

/// A receive satisfied by a send.
struct Match {
  std::size_t send = 0;                 ///< index into `ExchangeReport::sends`
  std::size_t receive = 0;              ///< index into `ExchangeReport::receives`
  std::optional<std::size_t> transfer;  ///< the transfer it carries, when checked against a description
};

/// What is wrong. Each kind has a fixed lower-case name (`finding_name`).
enum class FindingKind : std::uint8_t {
  // Input
  DuplicateProgram,  ///< `duplicate-program`: a second program for one logical tile (skipped).
  UnknownTile,       ///< `unknown-tile`: a logical tile the topology does not have (skipped).
  PhysicalMismatch,  ///< `physical-mismatch`: the given physical tile is not the topology's.
  // Program layout
  MissingEntry,     ///< `missing-entry`: word 0 is not the entry word (the program is skipped).
  UnfinalizedRow,   ///< `unfinalized-row`: a point-to-point receiver row still carrying its patch index.
  RepeatedEntry,    ///< `repeated-entry`: a second entry word before the return.
  MissingReturn,    ///< `missing-return`: no return word; the program is read to its last word.
  RowShape,         ///< `row-shape`: a row that is not nine words, or has words other than 0 after its return.
  HorizonOverflow,  ///< `horizon-overflow`: the timeline passes cycle 2^32 - 1; the rest is not read.
  UnexpectedWord,   ///< `unexpected-word`: a word that belongs to no send or receive.
  // Events
  StraySendOff,   ///< `stray-send-off`: a send-off that does not directly follow a send.
  UnknownSender,  ///< `unknown-sender`: a mux wait naming a physical tile the topology does not have.
  SelfReceive,    ///< `self-receive`: a mux wait naming the tile's own physical tile.
  ReceiveShape,   ///< `receive-shape`: the words after a mux wait fit no receive shape.
  PicCount,       ///< `pic-count`: a receive's PIC count fits no shape for the tile's phase.
  // Matching
  UnmatchedReceive,  ///< `unmatched-receive`: no send of the named sender arrives on the receive cycle.
  UnmatchedSend,     ///< `unmatched-send`: a send that satisfies no receive.
  CountMismatch,     ///< `count-mismatch`: the send arriving on the receive cycle carries another count.
  WrongDirection,    ///< `wrong-direction`: the send arriving on the receive cycle goes the other way.
  // Memory and exchange end
  DestinationOutsideWindow,  ///< `destination-outside-window`: a receive writes outside 0x50000 to 0x57FFC.
  OverlappingDestinations,   ///< `overlapping-destinations`: two receives on one tile write the same word.
  SourceOutOfRange,          ///< `source-out-of-range`: a send reads past the 18-bit word address space.
  HorizonMismatch,           ///< `horizon-mismatch`: a whole program ends on another cycle than the others.
  // Against the description
  MissingTransfer,     ///< `missing-transfer`: words a transfer asks for that no send and receive move.
  UnexpectedTransfer,  ///< `unexpected-transfer`: words moved that no transfer asks for.
  TransferMismatch,    ///< `transfer-mismatch`: a pair of tiles moves other words than its transfers ask for.
  OrderViolation,      ///< `order-violation`: a transfer starts before a transfer it comes after has ended.
  StaleForward,  ///< `stale-forward`: a tile forwards words before the receive that writes them ends, against `after`.
};

/// One problem, placed at a tile, a cycle and a word, with a sentence a
/// person can act on.
struct Finding {
  FindingKind kind = FindingKind::UnmatchedReceive;  ///< what is wrong
  std::uint16_t tile = 0;                            ///< logical tile
  std::uint32_t cycle = 0;                           ///< cycle on that tile's timeline
  /// The word of that tile's program it is about: the send or mux wait of
  /// the event at fault, the word at fault in the program's layout; none
  /// for findings about no word (a horizon mismatch, a missing transfer, a
  /// duplicate program, ...).
  std::optional<std::size_t> word_index;
  std::string message;                               ///< one sentence, no trailing newline
};

/// Everything the verifier found. Sends and receives are in program order,
/// programs in input order; roles are sorted by tile, then begin; findings
/// by tile, then cycle, then kind.
struct ExchangeReport {
  std::vector<VerifiedProgram> programs;  ///< the programs read
  std::vector<FoundSend> sends;           ///< every send
  std::vector<FoundReceive> receives;     ///< every receive
  std::vector<Role> roles;                ///< one per send and per receive
  std::vector<Match> matches;             ///< satisfied receives, in receive order
  std::uint32_t horizon = 0;              ///< the largest event horizon of a program
  std::vector<Finding> findings;          ///< what is wrong

  /// True when there are no findings.
  [[nodiscard]] bool clean() const noexcept { return findings.empty(); }
};

/// The busiest tile of the report (see `BusyTile`): the sum of `end - begin`
/// over each tile's roles; none when there are no roles. On a clean report
/// of a composed exchange it is the composer's `busiest_tile`.
[[nodiscard]] VELQUOR_API std::optional<BusyTile> busiest_tile(const ExchangeReport& report);

/// The fixed name of a kind, as JSON and the README use it: `unmatched-receive`, ...
[[nodiscard]] VELQUOR_API std::string_view finding_name(FindingKind kind) noexcept;

/// Verifies `programs` on `topology`. Never fails: garbage in gives findings
/// out. Time linear in the number of words.
[[nodiscard]] VELQUOR_API ExchangeReport verify_exchange(const Topology& topology,
                                                         std::span<const TileProgram> programs,
                                                         ProgramForm form = ProgramForm::Whole);

/// Verifies `programs` and also that they move what `transfers` ask for, in
/// the order their `after` lists give. Error: a description that
/// `check_description` refuses (and the composer would refuse), with its
/// fault, before any program is read.
[[nodiscard]] VELQUOR_API std::expected<ExchangeReport, DescriptionFault> verify_exchange(
    const Topology& topology, std::span<const TileProgram> programs, ProgramForm form,
    std::span<const Transfer> transfers);

/// `verify_exchange` against a description held flat: the same report, with
/// no record per transfer. Error also: a table whose arrays do not fit
/// together.
[[nodiscard]] VELQUOR_API std::expected<ExchangeReport, DescriptionFault> verify_exchange(
    const Topology& topology, std::span<const TileProgram> programs, ProgramForm form,
    const TransferTable& transfers);

/// The report as one JSON document (the tool's `verify --format json`).
[[nodiscard]] VELQUOR_API std::string write_report_json(const ExchangeReport& report);

/// `write_report_json` streamed to `out`; false when the stream failed.
[[nodiscard]] VELQUOR_API bool write_report_json(const ExchangeReport& report, std::ostream& out);

}  // namespace velquor
