#pragma once

// The state one verification shares between its stages: the walk that reads
// the programs, matching, the memory and horizon checks, and the checks
// against a description. Each stage appends to the report it builds.

#include <velquor/verifying.hpp>

#include "exchange/transfer_list.hpp"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velquor::detail {

/// The operand of a receive stage (an XPIC delay that counts words in, not
/// a mux wait).
inline constexpr std::uint32_t RECEIVE_STAGE_OPERAND = 0x640;
/// A mux wait names a physical tile in 13 bits.
inline constexpr std::size_t MUX_TILE_NAMES = 0x2000;
/// Sends read from an 18-bit word address space.
inline constexpr std::uint64_t SOURCE_WORDS = 0x40000;

/// Where a program's events lie in the report's `sends` and `receives`.
struct ProgramEvents {
  std::size_t first_send = 0;
  std::size_t end_send = 0;
  std::size_t first_receive = 0;
  std::size_t end_receive = 0;
};

/// `program_of_tile` for a tile with no program, and for one whose program
/// was given but could not be read.
inline constexpr std::int32_t NO_PROGRAM = -1;
inline constexpr std::int32_t UNREAD_PROGRAM = -2;

struct Verification {
  Verification(const Topology& topology, ProgramForm form);

  const Topology& topology;
  ProgramForm form;
  /// Logical tile of each physical tile a mux wait can name, or -1.
  std::vector<std::int32_t> logical_of_physical;
  /// Index into `report.programs` of each logical tile's program, or
  /// NO_PROGRAM / UNREAD_PROGRAM.
  std::vector<std::int32_t> program_of_tile;
  /// Parallel to `report.programs`.
  std::vector<ProgramEvents> events;
  /// Parallel to `report.sends`: the send satisfies or is claimed by a receive.
  std::vector<bool> claimed;
  ExchangeReport report;

  void add(FindingKind kind, std::uint16_t tile, std::uint64_t cycle, std::optional<std::size_t> word_index,
           std::string message);
  /// The physical tile of a logical tile the topology has.
  [[nodiscard]] std::uint16_t physical(std::uint16_t tile) const { return topology.logical_to_physical[tile]; }
  /// The sends of the program of `tile`, empty when it has none.
  [[nodiscard]] std::span<const FoundSend> sends_of(std::uint16_t tile) const;
};

// The stages, in the order `verify_exchange` runs them.
void read_programs(Verification& verification, std::span<const TileProgram> programs);
void match_events(Verification& verification);
void check_memory(Verification& verification);
void check_horizons(Verification& verification);
void list_roles(Verification& verification);
void compare_with_description(Verification& verification, documents::TransferList transfers);
void sort_findings(Verification& verification);

// Message text.
[[nodiscard]] std::string hex(std::uint64_t value);
[[nodiscard]] std::string text(std::initializer_list<std::string_view> parts);
[[nodiscard]] std::string number(std::uint64_t value);
/// `tile 5 (physical 0x0A2)`.
[[nodiscard]] std::string tile_text(std::uint16_t tile, std::uint16_t physical);
/// A name as printable ASCII: other bytes as \xNN.
[[nodiscard]] std::string printable(std::string_view name);
/// `1 word` or `n words`.
[[nodiscard]] std::string words_text(std::uint64_t count);

}  // namespace velquor::detail
