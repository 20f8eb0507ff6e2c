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
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace velquor {

/// Why an exchange cannot be composed: the description's own fault, as
/// `check_description` finds it, or an exchange that does not end within
/// 2^32 cycles.
using ComposeError = DescriptionFault;

/// Where a composition stands, for a progress display: `Planning` once,
/// `Scheduling` after each greedy strategy in their fixed order,
/// `Searching` after each turn of a search within the effort (when the
/// searches run), then `Laying` once.
struct ComposeProgress {
  /// The step the composer is in.
  enum class Phase : std::uint8_t {
    Planning,    ///< planning and patching every piece
    Scheduling,  ///< the greedy strategies
    Searching,   ///< the searches for a shorter horizon, within the effort
    Laying,      ///< laying every tile's program
  };
  Phase phase = Phase::Planning;  ///< the step the composer is in
  std::uint32_t step = 0;   ///< while scheduling: strategies tried so far (1 to `steps`)
  std::uint32_t steps = 0;  ///< while scheduling: the strategies this exchange gets (fewer on large ones)
  /// The best horizon so far, once a strategy has placed the exchange (while
  /// laying, the composed one).
  std::optional<std::uint64_t> horizon;
  /// While searching: the units of work spent, and the units the effort
  /// gives (twice the effort); the searches may stop sooner, at the bound.
  std::uint64_t spent = 0;
  std::uint64_t budget = 0;  ///< see `spent`
  /// While searching: the lower bound so far, which the exact search raises.
  std::uint64_t bound = 0;
};

/// How hard `compose_exchange` works for a shorter horizon, on how many
/// threads, and whom it tells how far it is.
struct ComposeOptions {
  /// The default effort: small exchanges are solved to a proven optimum
  /// within it, and exchanges at the board's scale keep to seconds.
  static constexpr std::uint64_t DEFAULT_EFFORT = 50'000;
  /// A deterministic work budget, counted in work and never in time. After
  /// the greedy strategies, twice the effort in units of work is spent in
  /// rounds whose sizes do not depend on it. A round gives each search that
  /// runs on the exchange a share (50,000 units in the first round, doubling
  /// from round to round): the local search over the order of placement
  /// half a share (a step lays the exchange again and costs a unit per 100
  /// roles; up to 20,000 pieces), the exact search a share (a unit per node;
  /// up to 400 pieces) and, where the exact search does not run, the repair
  /// around the end of the exchange a share (a unit per 256 roles laid
  /// again; up to 200,000 pieces). The work of a smaller effort is the start
  /// of the work of a larger one and the best schedule found is kept: more
  /// effort never gives a later horizon. 0 runs only the greedy strategies
  /// and reports the lower bound without search. The same description and
  /// options give the same programs on every machine.
  std::uint64_t effort = DEFAULT_EFFORT;
  /// Threads the greedy strategies may run on; 0: the hardware's, 1: none
  /// but the calling thread. The searches run on the calling thread, so a
  /// thread never does work that is thrown away. The programs are the same,
  /// byte for byte, for every count: ties are broken by a fixed order, never
  /// by which thread finished first. More threads cost more memory: each
  /// strategy running at once keeps a schedule of its own.
  unsigned jobs = 0;
  /// Called as the composition moves on, always on the calling thread and
  /// never from another; may be empty.
  std::function<void(const ComposeProgress&)> progress{};
  /// Whether `ComposedExchange::transfers` spells out every piece. Off, it is
  /// left empty and `piece_starts` alone holds the schedule: a caller that
  /// writes the document from the description
  /// (`write_composed_json(exchange, topology, description, out)`) keeps no
  /// record per piece, a third of the memory of millions of transfers.
  bool transfers = true;
};

/// Composes `transfers` on `topology`: plans every piece with the multicast
/// planner, patches its addresses, schedules it so that no tile plays two
/// roles at once and every `after` holds, and lays every tile's program, all
/// ending on the common horizon. The same input always gives the same
/// programs, byte for byte. Errors: whatever `check_description` refuses,
/// with its fault, naming the transfer and the field. Nothing is returned
/// half done.
[[nodiscard]] VELQUOR_API std::expected<ComposedExchange, ComposeError> compose_exchange(
    const Topology& topology, std::span<const Transfer> transfers);

/// The busiest tile of `transfers` (see `BusyTile`), from the description
/// alone: the cycles of a tile's roles do not depend on where they land.
/// Tiles off `topology` are passed over; none when no tile has a role.
[[nodiscard]] VELQUOR_API std::optional<BusyTile> busiest_tile(const Topology& topology,
                                                              std::span<const Transfer> transfers);

/// `busiest_tile` of a table; none also when its arrays do not fit together.
[[nodiscard]] VELQUOR_API std::optional<BusyTile> busiest_tile(const Topology& topology,
                                                              const TransferTable& transfers);

/// `compose_exchange` with `options`: after the greedy strategies, a local
/// search over the order of placement and an exact branch-and-bound search
/// spend the effort; `optimal` says when the horizon is proven minimal.
[[nodiscard]] VELQUOR_API std::expected<ComposedExchange, ComposeError> compose_exchange(
    const Topology& topology, std::span<const Transfer> transfers, const ComposeOptions& options);

/// `compose_exchange` of a table: the same exchange, byte for byte, as of
/// its records, without a record per transfer, for descriptions of millions
/// of transfers. Error also: a table whose arrays do not fit together
/// (field `table`).
[[nodiscard]] VELQUOR_API std::expected<ComposedExchange, ComposeError> compose_exchange(
    const Topology& topology, const TransferTable& transfers, const ComposeOptions& options);

}  // namespace velquor
