#pragma once

// On-chip exchange planning: the logical-to-physical tile map, the route
// timing between two tiles, point-to-point and multicast plans, and the
// operations that patch plan rows and shift them in time.

#include <velquor/encoding.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velquor {

// ---------------------------------------------------------------------------
// Tile topology
// ---------------------------------------------------------------------------

/// The number of tiles on the standard board.
inline constexpr std::size_t QUARN_TILE_COUNT = 1472;

/// The physical tile of logical tile `logical` on the standard board:
/// 64 x row + 4 x column group + 2 x lane + block parity. Two consecutive
/// logical tiles form a pair in one row; 23 pairs form a block that runs up
/// the rows (even blocks) or down them (odd blocks); blocks 2k and 2k + 1
/// share column group k. Defined for every 16-bit input; meaningful below 1472.
[[nodiscard]] constexpr std::uint16_t quarn_logical_to_physical(std::uint16_t logical) noexcept {
  const unsigned pair = logical / 2u;
  const unsigned lane = logical % 2u;
  const unsigned block = pair / 23u;
  unsigned row = pair % 23u;
  if (block % 2u == 1) row = 22u - row;
  const unsigned column = 4u * (block / 2u) + block % 2u;
  return static_cast<std::uint16_t>(64u * row + column + 2u * lane);
}

struct Plan;
struct MulticastPlan;

/// The map from logical tiles (as callers name them) to physical tiles (as
/// instruction fields and route timing use them). Built once, then only read;
/// any number of threads may plan on one shared topology.
struct VELQUOR_API Topology {
  /// Entry i is the physical tile of logical tile i; the size is the tile count.
  std::vector<std::uint16_t> logical_to_physical;

  /// The standard 1472-tile board, built from `quarn_logical_to_physical`.
  [[nodiscard]] static Topology quarn();

  /// The number of logical tiles.
  [[nodiscard]] std::size_t tile_count() const noexcept { return logical_to_physical.size(); }

  /// The physical tile of `logical`. Error: `Tile(logical)` when `logical`
  /// is not below the tile count.
  [[nodiscard]] std::expected<std::uint16_t, ExchangeError> physical(std::uint16_t logical) const noexcept {
    if (logical >= logical_to_physical.size()) return std::unexpected(ExchangeError::Tile(logical));
    return logical_to_physical[logical];
  }

  /// Plans a transfer of `count` words from one tile to another (logical
  /// tiles). The first word reaches the receiver's mux at cycle 112 of the
  /// exchange. Errors, in this order: `Count(count)` outside 1 to 4148;
  /// `DuplicateTile` when both tiles are the same; `Tile` for the sender,
  /// then the receiver; `Schedule("sender delay")`. Allocates nothing; emits
  /// one debug event on success.
  [[nodiscard]] std::expected<Plan, ExchangeError> point_to_point(std::uint16_t sender_logical,
                                                                  std::uint16_t receiver_logical,
                                                                  std::uint32_t count) const;

  /// Plans one timed transfer of `count` words from `sender_logical` to every
  /// tile of `receiver_logical`, starting at the earliest cycle at which no
  /// receiver's receive cycle falls before cycle 0, plus `schedule_offset`
  /// cycles. Errors, in this order: `Count(count)`; `Tile(sender_logical)`;
  /// `ReceiverSet` for an empty list, a repeat, the sender or an unknown
  /// tile; `Schedule("multicast start cycle")` for a start past cycle 4095;
  /// `Schedule("multicast receive cycle")` for the first receiver whose
  /// receive cycle passes 4095. Emits one debug event on success.
  [[nodiscard]] std::expected<MulticastPlan, ExchangeError> multicast(std::uint16_t sender_logical,
                                                                      std::span<const std::uint16_t> receiver_logical,
                                                                      std::uint32_t count,
                                                                      std::uint32_t schedule_offset) const;

  /// `multicast` into rows the caller holds: the receivers' rows go to
  /// `receiver_rows` (as long as `receiver_logical`; longer rows are left
  /// alone), the sender's row is returned. The same errors, and also
  /// `ReceiverSet` when `receiver_rows` is too short. Allocates nothing, so
  /// that millions of pieces are planned without a heap allocation each.
  [[nodiscard]] std::expected<ExchangeRow, ExchangeError> multicast_into(std::uint16_t sender_logical,
                                                                        std::span<const std::uint16_t> receiver_logical,
                                                                        std::uint32_t count,
                                                                        std::uint32_t schedule_offset,
                                                                        std::span<ExchangeRow> receiver_rows) const;
};

// ---------------------------------------------------------------------------
// Route timing between two physical tiles (only bits 0 to 10 are read)
// ---------------------------------------------------------------------------

namespace detail {
// Column groups g and 15 - g fold onto one column: the two halves of a row
// mirror each other.
constexpr std::int32_t raw_column_group(std::uint32_t tile) noexcept {
  return static_cast<std::int32_t>((tile >> 2) & 0xF);
}
constexpr std::int32_t folded_column(std::int32_t raw) noexcept { return raw <= 7 ? raw : raw ^ 0xF; }
constexpr std::int32_t tile_row(std::uint32_t tile) noexcept { return static_cast<std::int32_t>((tile >> 6) & 0x1F); }
}  // namespace detail

/// How far, and in which sense, data travels along the exchange from the
/// source's mux to the destination: between -47 and 47, never 0. Depends only
/// on bits 0 to 5 of each tile.
[[nodiscard]] constexpr std::int32_t route_displacement(std::uint32_t source, std::uint32_t destination) noexcept {
  using namespace detail;
  const std::int32_t source_raw = raw_column_group(source);
  const std::int32_t destination_raw = raw_column_group(destination);
  const std::int32_t source_mux =
      folded_column(source_raw) + ((source_raw >> 3) ^ static_cast<std::int32_t>(source & 1));
  const std::int32_t base = (folded_column(destination_raw) - source_mux) * 6;
  const auto destination_lane = static_cast<std::int32_t>(destination & 3);
  const std::int32_t destination_half = destination_raw >> 3;
  if (destination_lane >= 2) {
    return base + (destination_half == static_cast<std::int32_t>(destination & 1) ? 2 : 4);
  }
  return base + (destination_half == destination_lane ? 1 : 5);
}

/// The direction code of the source's send words: 1 for a positive
/// displacement, 2 for a negative one.
[[nodiscard]] constexpr std::uint32_t direction(std::uint32_t source, std::uint32_t destination) noexcept {
  return route_displacement(source, destination) < 1 ? 2u : 1u;
}

/// Cycles from the source to the destination's mux; may be negative. On the
/// standard board it lies between -78 and 112 for distinct tiles.
[[nodiscard]] constexpr std::int32_t time_to_mux(std::uint32_t source, std::uint32_t destination) noexcept {
  using namespace detail;
  const std::int32_t source_raw = raw_column_group(source);
  const std::int32_t destination_raw = raw_column_group(destination);
  const auto source_low = static_cast<std::int32_t>((source >> 2) & 7);
  const std::int32_t displacement = route_displacement(source, destination);
  const std::int32_t source_edge = 4 * folded_column(source_raw);
  const std::int32_t destination_edge = 4 * folded_column(destination_raw);
  const auto local = static_cast<std::int32_t>(((source >> 2) & 8) | ((source >> 3) & 3));
  const std::int32_t crossing = local - destination_raw + ((source_low >> 1) ^ 3);
  const bool same_region = ((source ^ destination) & 0x20) == 0;
  const std::int32_t turn = same_region ? source_low + 1 : 16 - source_low;
  const std::int32_t group_delta = (tile_row(source) - tile_row(destination)) * 2;
  const std::int32_t distance = displacement < 0 ? -displacement : displacement;
  return crossing + source_edge + turn - destination_edge + group_delta + distance - 34;
}

// ---------------------------------------------------------------------------
// Plans
// ---------------------------------------------------------------------------

/// The largest word count of a transfer: count - 53, the receiver's second
/// XPIC stage, must fit the 12-bit count field of an XPIC delay.
inline constexpr std::uint32_t MAX_TRANSFER_WORDS = 4148;

/// Succeeds when 1 <= `count` <= 4148. Error: `Count(count)`.
[[nodiscard]] constexpr std::expected<void, ExchangeError> validate_count(std::uint32_t count) noexcept {
  if (count == 0 || count > MAX_TRANSFER_WORDS) return std::unexpected(ExchangeError::Count(count));
  return {};
}

/// A point-to-point plan. `sender` is executable. `receiver` carries a
/// one-word header: word 0 is the patch index (always 1), words 1 to 8 are
/// the executable row, to be made runnable by `finalize_point_receiver`.
struct Plan {
  ExchangeRow sender{};    ///< the sender's row
  ExchangeRow receiver{};  ///< the receiver's row, its patch index in word 0
  /// Equal when both rows are equal word by word.
  friend bool operator==(const Plan&, const Plan&) = default;
};

/// A multicast plan: one executable row for the sender and one per receiver,
/// in the order of the receiver list.
struct MulticastPlan {
  ExchangeRow sender{};                ///< the sender's row
  std::vector<ExchangeRow> receivers;  ///< one row per receiver, in list order
  /// Equal when the sender rows and all receiver rows are equal.
  friend bool operator==(const MulticastPlan&, const MulticastPlan&) = default;
};

/// `Plan { sender: [...], receiver: [...] }`, words in decimal.
VELQUOR_API std::ostream& operator<<(std::ostream& out, const Plan& plan);
/// `MulticastPlan { sender: [...], receivers: [[...], ...] }`, words in decimal.
VELQUOR_API std::ostream& operator<<(std::ostream& out, const MulticastPlan& plan);

// ---------------------------------------------------------------------------
// Patching and offsets. Each either succeeds completely or leaves its row as
// it was.
// ---------------------------------------------------------------------------

/// The receive window: 0x2000 words of tile memory from byte address 0x50000.
inline constexpr std::uint32_t RECEIVE_WINDOW_BASE = 0x50000;
/// The receive window's size in words.
inline constexpr std::uint32_t RECEIVE_WINDOW_WORDS = 0x2000;

/// Writes the source buffer's byte address into the base-word field of the
/// row's first send word (send-off words are not searched). Error:
/// `Address(byte_address)` when the address is not a multiple of 4, its word
/// address is above 0x3FFFF, or the row has no send word.
[[nodiscard]] VELQUOR_API std::expected<void, ExchangeError> patch_sender_address(ExchangeRow& row,
                                                                                  std::uint32_t byte_address) noexcept;

/// Writes the destination's byte address, inside the receive window, into the
/// operand of the row's first PIC delay. Error: `Address(byte_address)` when
/// the address is below 0x50000, not a multiple of 4, past the window's last
/// word, or the row has no PIC delay.
[[nodiscard]] VELQUOR_API std::expected<void, ExchangeError> patch_receiver_address(
    ExchangeRow& row, std::uint32_t byte_address) noexcept;

/// Makes an executable row start `cycles` later by inserting one delay after
/// its entry word; its event horizon grows by exactly `cycles`. 0 does
/// nothing. Errors (Schedule): "plan offset entry" when word 0 is not the
/// entry word; "plan offset return" when no return word; "plan offset range"
/// when the return word is in word 8 or `cycles` is above 0x80000.
[[nodiscard]] VELQUOR_API std::expected<void, ExchangeError> offset_plan(ExchangeRow& row,
                                                                         std::uint32_t cycles) noexcept;

/// Turns a point-to-point receiver row (with its patch index header) into an
/// executable row, writing `source_physical` into the low 13 bits of the word
/// the patch index names. Error: `Schedule("point receiver patch index")` when
/// the index is 8 or more or `source_physical` is above 0x1FFF.
[[nodiscard]] VELQUOR_API std::expected<ExchangeRow, ExchangeError> finalize_point_receiver(
    const ExchangeRow& row, std::uint16_t source_physical) noexcept;

// ---------------------------------------------------------------------------
// Explaining a refused receiver list
// ---------------------------------------------------------------------------

// `explain_receiver_set` walks the list with the multicast's own checks, in
// the same order, and names the first one that fails; it is for the caller
// who wants words after a `ReceiverSet` error, and costs the multicast nothing.

/// Why `Topology::multicast` refuses an entry of its receiver list.
enum class ReceiverCondition : std::uint8_t {
  Empty,        ///< The list names no tile at all.
  UnknownTile,  ///< The entry is not a logical tile of the topology.
  Sender,       ///< The entry is the sender itself.
  Repeat,       ///< The entry repeats an earlier entry.
};

/// The first receiver that a multicast refuses, and why.
struct ReceiverSetFault {
  ReceiverCondition condition{};  ///< the check that fails
  std::size_t index = 0;          ///< position of the entry in the list (0 for `Empty`)
  std::uint16_t tile = 0;         ///< the entry (the sender for `Empty`)
  std::size_t first_index = 0;    ///< `Repeat`: position of the earlier entry
  std::size_t tile_count = 0;     ///< the topology's tile count: tiles run from 0 to this less one
  /// Equal when every field is equal.
  friend bool operator==(const ReceiverSetFault&, const ReceiverSetFault&) = default;
};

/// The first entry of `receiver_logical` that `topology.multicast` refuses
/// with `ReceiverSet`, walking the list as the multicast does; nothing when
/// the list is accepted. The sender is not itself checked (an unknown sender
/// is `Tile`, reported before the receivers).
[[nodiscard]] VELQUOR_API std::optional<ReceiverSetFault> explain_receiver_set(
    const Topology& topology, std::uint16_t sender_logical, std::span<const std::uint16_t> receiver_logical);

/// The fault in words, naming the receiver list `list` (by default as the
/// multicast's parameter): "receiver_logical names tile 1472, and the board
/// has tiles 0 to 1471", "tile 5 appears twice in receiver_logical", "the
/// sender 0 is also in receiver_logical", "receiver_logical names no tile".
[[nodiscard]] VELQUOR_API std::string describe(const ReceiverSetFault& fault,
                                               std::string_view list = "receiver_logical");

}  // namespace velquor
