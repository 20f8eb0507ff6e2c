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

/// Why an exchange cannot be composed.
struct ComposeError {
  std::size_t transfer = 0;            ///< index of the transfer at fault
  std::string name;                    ///< its name
  std::string field;                   ///< the field at fault (`words`, `after`, ...)
  std::optional<std::size_t> other;    ///< the other transfer, where two are involved
  std::optional<ExchangeError> cause;  ///< the library error behind it, if any
  std::string message;                 ///< one line, e.g. `transfer 3 ("halo-left"): ...`
};

/// How hard `compose_exchange` works for a shorter horizon.
struct ComposeOptions {
  /// The default effort: small exchanges are solved to a proven optimum
  /// within it, and exchanges at the board's scale keep to seconds.
  static constexpr std::uint64_t DEFAULT_EFFORT = 50'000;
  /// A deterministic work budget, counted in work and never in time: the
  /// steps of the local search over the order of placement (each step lays
  /// the exchange again; on exchanges of more than 50 pieces the steps
  /// shrink in proportion, and past 20,000 pieces none run) and the nodes of
  /// the exact search (up to 400 pieces). 0 runs only the greedy
  /// strategies and reports the lower bound without search. The same
  /// description and options give the same programs on every machine.
  std::uint64_t effort = DEFAULT_EFFORT;
};

/// Composes `transfers` on `topology`: plans every piece with the multicast
/// planner, patches its addresses, schedules it so that no tile plays two
/// roles at once and every `after` holds, and lays every tile's program, all
/// ending on the common horizon. The same input always gives the same
/// programs, byte for byte. Errors name the transfer and the field: a count
/// outside 1 to 8192 (`Count`), a sender off the board (`Tile`), a receiver
/// list that is empty, repeats, holds the sender or leaves the board
/// (`ReceiverSet`), addresses the patch operations refuse or ranges past the
/// receive window or the 18-bit word space (`Address`), an `after` naming no
/// transfer, a cycle through `after`, destinations overlapping on a common
/// receiver, and a send from memory another transfer writes on the sender
/// without `after` ordering the two. Nothing is returned half done.
[[nodiscard]] VELQUOR_API std::expected<ComposedExchange, ComposeError> compose_exchange(
    const Topology& topology, std::span<const Transfer> transfers);

/// `compose_exchange` with `options`: after the greedy strategies, a local
/// search over the order of placement and an exact branch-and-bound search
/// spend the effort; `optimal` says when the horizon is proven minimal.
[[nodiscard]] VELQUOR_API std::expected<ComposedExchange, ComposeError> compose_exchange(
    const Topology& topology, std::span<const Transfer> transfers, const ComposeOptions& options);

/// The composed exchange as one JSON document (the tool's `compose --format json`).
[[nodiscard]] VELQUOR_API std::string write_composed_json(const ComposedExchange& exchange);

}  // namespace velquor
