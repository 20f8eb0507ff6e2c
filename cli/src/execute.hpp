#pragma once

// Runs a request against the library and gathers what the tool shows: rows
// or programs with their event horizons, packet words with their addresses,
// tile maps, disassembled words.

#include "request.hpp"

#include <velquor/composing.hpp>
#include <velquor/velquor.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velquor::cli {

/// A sequence of instruction words on one event timeline.
struct Listing {
  std::vector<std::uint32_t> words;
  std::uint32_t event_horizon = 0;
};

/// One tile's exchange row of a plan.
struct RowListing {
  std::string_view role;  ///< "sender" or "receiver"
  std::uint16_t logical_tile = 0;
  std::uint16_t physical_tile = 0;
  Listing listing;
};

struct PacketWord {
  std::uint64_t address = 0;  ///< byte address in the tile's memory
  std::uint32_t word = 0;
};

struct TileEntry {
  std::uint16_t logical = 0;
  std::uint16_t physical = 0;
  std::uint16_t row = 0;
  std::uint16_t column_group = 0;
};

struct Result {
  Request request;
  std::vector<RowListing> rows;            ///< p2p, multicast
  Listing program;                         ///< host programs, disasm
  std::vector<PacketWord> packet_words;    ///< host programs
  std::optional<std::uint16_t> xreq_tile;  ///< xreq: the request tile of the target
  std::vector<TileEntry> tiles;            ///< topology
};

/// The words with their event horizon. Error: `Schedule("plan event horizon
/// overflow")` when the advances sum past 32 bits.
[[nodiscard]] std::expected<Listing, ExchangeError> make_listing(std::vector<std::uint32_t> words);

/// Runs `request` on `topology`. Error: the library's error, unchanged.
[[nodiscard]] std::expected<Result, ExchangeError> execute(const Request& request, const Topology& topology);

/// Why a document was not composed or verified: the exit status
/// (exit_status.hpp) and the library's message.
struct DocumentFailure {
  int status = 0;
  std::string message;
};

/// Reads the description `json` into a table, as `velquor compose` does.
/// Error: status 2 for a description that cannot be read, 1 for one refused.
[[nodiscard]] std::expected<TransferTable, DocumentFailure> read_description_table(std::string_view json);

/// Reads the programs document `programs` and verifies it, against the
/// description `expect` when given, as `velquor verify` does. Findings are a
/// report, not an error. Error: status 2 for a document or description that
/// cannot be read, 1 for a description refused.
[[nodiscard]] std::expected<ExchangeReport, DocumentFailure> verify_programs(std::string_view programs,
                                                                            std::optional<std::string_view> expect,
                                                                            const Topology& topology);

}  // namespace velquor::cli
