#pragma once

// Exchange composition: a whole exchange in, every tile's finished program
// out. Each transfer is planned, patched and placed on its tiles' timelines
// so that no tile plays two roles at once, and every program ends on one
// common cycle.

#include <velquor/encoding.hpp>
#include <velquor/exchange.hpp>
#include <velquor/export.hpp>
#include <velquor/planning.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace velquor {

/// One planned piece of a transfer (a transfer longer than 4148 words is cut
/// into consecutive pieces, addresses advancing).
struct ComposedPiece {
  std::uint32_t start_cycle = 0;              ///< cycle of the sender's send word
  std::uint32_t words = 0;                    ///< words the piece moves
  std::uint32_t source = 0;                   ///< byte address on the sender
  std::uint32_t destination = 0;              ///< byte address on every receiver
  std::vector<std::uint32_t> receive_cycles;  ///< in receiver order
};

/// A transfer as composed: its name and its pieces.
struct ComposedTransfer {
  std::string name;                   ///< the transfer's name
  std::vector<ComposedPiece> pieces;  ///< its pieces, in order
};

/// The result of `compose_exchange`.
struct ComposedExchange {
  std::uint32_t horizon = 0;                ///< the cycle on which every program ends
  std::uint32_t lower_bound = 0;            ///< no schedule under the rules ends earlier
  std::vector<ComposedTransfer> transfers;  ///< in the order of the description
  std::vector<TileProgram> programs;        ///< one per logical tile, in order
};

/// Why an exchange cannot be composed.
struct ComposeError {
  std::size_t transfer = 0;            ///< index of the transfer at fault
  std::string name;                    ///< its name
  std::string field;                   ///< the field at fault (`words`, `after`, ...)
  std::optional<std::size_t> other;    ///< the other transfer, where two are involved
  std::optional<ExchangeError> cause;  ///< the library error behind it, if any
  std::string message;                 ///< one line, e.g. `transfer 3 ("halo-left"): ...`
};

/// Composes `transfers` on `topology`. The same input always gives the same
/// programs, byte for byte.
[[nodiscard]] VELQUOR_API std::expected<ComposedExchange, ComposeError> compose_exchange(
    const Topology& topology, std::span<const Transfer> transfers);

/// The composed exchange as one JSON document (the tool's `compose --format json`).
[[nodiscard]] VELQUOR_API std::string write_composed_json(const ComposedExchange& exchange);

}  // namespace velquor
