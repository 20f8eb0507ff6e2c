#pragma once

// The description of a whole exchange: the transfers it makes, the programs
// of its tiles, and the description's JSON form. The verifier, the composer
// and the timeline all speak it.

#include <velquor/export.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velquor {

/// One transfer of an exchange: `words` words from byte address `source` on
/// the sender to byte address `destination` on every receiver.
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
  /// Byte address of the first word on every receiver.
  std::uint32_t destination = 0;
  /// Indices of the transfers that must end before this one starts.
  std::vector<std::size_t> after;

  /// Equal when every field is equal.
  friend bool operator==(const Transfer&, const Transfer&) = default;
};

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
  std::uint32_t destination = 0;              ///< byte address on every receiver
  /// Per receiver, in receiver order: the cycle the first word reaches its
  /// mux (start cycle + the route's time to the mux).
  std::vector<std::uint32_t> receive_cycles;
};

/// A transfer as composed: its name and its pieces.
struct ComposedTransfer {
  std::string name;                   ///< the transfer's name in the description
  std::vector<ComposedPiece> pieces;  ///< in address order
};

/// The result of `compose_exchange`.
struct ComposedExchange {
  std::uint32_t horizon = 0;                ///< the cycle on which every program ends
  std::uint32_t lower_bound = 0;            ///< no schedule under the rules ends earlier
  bool optimal = false;                     ///< proven: no schedule ends earlier than `horizon` (then `lower_bound == horizon`)
  std::vector<ComposedTransfer> transfers;  ///< in the order of the description
  std::vector<TileProgram> programs;        ///< one per logical tile, in order
};

/// Why a description could not be read.
struct DescriptionError {
  /// Index of the transfer at fault; none when the document itself is.
  std::optional<std::size_t> transfer;
  /// The key at fault (`words`, `after`, ...); empty when none is.
  std::string key;
  /// One line that names the transfer and the key and says what is wrong,
  /// for example `transfer 3 ("halo-left"), key "words": 70000000000 does not fit 32 bits`.
  std::string message;
};

/// Reads the JSON form of an exchange description:
/// `{"transfers": [{"name": ..., "sender": ..., "receivers": [...], "words": ...,
/// "source": ..., "destination": ..., "after": [names]}, ...]}`. `name` is
/// optional (default: the index as a string) and unique; `receivers` may be a
/// single number; numbers are JSON integers or strings in decimal or `0x` hex.
/// Error: malformed JSON, an unknown or repeated key, a missing key, a number
/// that does not fit its type (16 bits for tiles, 32 for the rest), a
/// repeated name, an `after` naming no transfer. Range rules (tiles, counts,
/// addresses) are left to the operations that use the description.
[[nodiscard]] VELQUOR_API std::expected<std::vector<Transfer>, DescriptionError> read_exchange(std::string_view json);

/// The JSON form of `transfers` (one line, keys in the order above, `after`
/// by name). An `after` index past the end is written as the index.
[[nodiscard]] VELQUOR_API std::string write_exchange(std::span<const Transfer> transfers);

/// The composed exchange as one JSON document (the tool's `compose --format json`).
[[nodiscard]] VELQUOR_API std::string write_composed_json(const ComposedExchange& exchange);

}  // namespace velquor
