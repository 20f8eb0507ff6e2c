#pragma once

// Exchange verification: reads finished tile programs, nothing but their
// words, and proves that every receive has its send on the right cycle and
// that the data moved is the data asked for.

#include <velquor/exchange.hpp>
#include <velquor/export.hpp>
#include <velquor/planning.hpp>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velquor {

/// How the verifier reads its programs: whole programs, as
/// `PlanProgramBuilder::finish` returns them, or single executable rows
/// (nine words, zeros after the return).
enum class ProgramForm : std::uint8_t { Whole, Rows };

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
  std::uint32_t receive_cycle = 0;    ///< last cycle the mux wait covers
  std::uint32_t words = 0;            ///< words received
  std::uint32_t destination = 0;      ///< byte address of the first word
  std::uint32_t end_cycle = 0;        ///< end of the receive's final delay
  std::size_t word_index = 0;         ///< index of the mux wait in its program
};

/// Whether a role sends or receives.
enum class RoleKind : std::uint8_t { Send, Receive };

/// The interval a send or receive occupies on its tile: from the end of its
/// first event (`begin`) to its end (`end`).
struct Role {
  std::uint16_t tile = 0;          ///< logical tile
  RoleKind kind = RoleKind::Send;  ///< a send or a receive
  std::uint32_t begin = 0;         ///< end of its first event
  std::uint32_t end = 0;           ///< its end
  std::size_t event = 0;           ///< index into `sends` or `receives`, by `kind`
};

/// A receive satisfied by a send: indices into `sends` and `receives`.
struct Match {
  std::size_t send = 0;     ///< index into `sends`
  std::size_t receive = 0;  ///< index into `receives`
};

/// What is wrong. Each kind has a fixed lower-case name (`finding_name`).
enum class FindingKind : std::uint8_t {
  UnmatchedReceive,
  UnmatchedSend,
  // The implementation adds the rest; keep `finding_name` in step.
};

/// One problem, placed at a tile, a cycle and a word, with a sentence a
/// person can act on.
struct Finding {
  FindingKind kind = FindingKind::UnmatchedReceive;  ///< what is wrong
  std::uint16_t tile = 0;                            ///< logical tile
  std::uint32_t cycle = 0;                           ///< cycle of the exchange where it is
  std::size_t word_index = 0;                        ///< index of the word in the tile's program
  std::string message;                               ///< the sentence
};

/// Everything the verifier found. Findings are sorted by tile, then cycle,
/// then kind.
struct ExchangeReport {
  std::vector<FoundSend> sends;        ///< every send found
  std::vector<FoundReceive> receives;  ///< every receive found
  std::vector<Role> roles;             ///< the intervals they occupy
  std::vector<Match> matches;          ///< receives with their sends
  std::uint32_t horizon = 0;           ///< the latest end of any program
  std::vector<Finding> findings;       ///< the problems

  /// True when there are no findings.
  [[nodiscard]] bool clean() const noexcept { return findings.empty(); }
};

/// The fixed name of a kind, as JSON and the README use it: `unmatched-receive`, ...
[[nodiscard]] VELQUOR_API std::string_view finding_name(FindingKind kind) noexcept;

/// Verifies `programs` on `topology`. Never fails: garbage in gives findings out.
[[nodiscard]] VELQUOR_API ExchangeReport verify_exchange(const Topology& topology,
                                                         std::span<const TileProgram> programs,
                                                         ProgramForm form = ProgramForm::Whole);

/// Verifies `programs` and also that they move what `transfers` ask for.
[[nodiscard]] VELQUOR_API ExchangeReport verify_exchange(const Topology& topology,
                                                         std::span<const TileProgram> programs, ProgramForm form,
                                                         std::span<const Transfer> transfers);

/// The report as one JSON document (the tool's `verify --format json`).
[[nodiscard]] VELQUOR_API std::string write_report_json(const ExchangeReport& report);

}  // namespace velquor
