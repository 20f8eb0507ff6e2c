#pragma once

// Why a schedule ends where it does: the chain of roles, each started on the
// cycle the one before it freed, that ends on the horizon; and where one
// tile waits. Found from the final schedule alone, in one pass over the
// roles to index them by tile and end, then one step per piece walked.

#include "model.hpp"

#include <velquor/exchange.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace velquor::compose {

/// The roles of a schedule, indexed so that the role holding a tile until a
/// given cycle is found by a binary search on that tile's roles.
class RoleTimes {
 public:
  RoleTimes(const Model& model, std::span<const std::uint64_t> starts);

  /// The chain of roles that ends on `horizon`, first to last.
  [[nodiscard]] std::vector<ChainLink> chain(std::uint64_t horizon) const;

  /// Where `tile` waits before `horizon`; none when it has no role.
  [[nodiscard]] std::optional<TileWait> wait(std::uint16_t tile, std::uint64_t horizon) const;

 private:
  // A role: participant 0 of a piece is its sender, participant k > 0 its
  // receiver k - 1. Its id is `first_role_[piece] + participant`.
  struct Held {
    std::uint16_t tile = 0;
    std::uint64_t begin = 0;
    std::uint64_t end = 0;  // one past the last cycle held: the role's end plus one
  };
  struct Step;

  [[nodiscard]] Held held(std::uint32_t piece, std::uint32_t participant) const;
  [[nodiscard]] Held held(std::uint32_t role) const;
  [[nodiscard]] std::uint32_t piece_of(std::uint32_t role) const;
  [[nodiscard]] std::optional<std::uint32_t> holding_until(std::uint16_t tile, std::uint64_t cycle) const;
  [[nodiscard]] std::optional<std::uint32_t> ending_on(std::size_t transfer, std::uint64_t end,
                                                      std::uint16_t tile) const;
  [[nodiscard]] Step step(std::uint32_t role) const;
  [[nodiscard]] ChainLink link(std::uint32_t role, ChainReason reason) const;
  std::optional<std::uint32_t> walk(std::uint32_t role, std::vector<ChainLink>& reversed) const;

  const Model* model_;
  std::span<const std::uint64_t> starts_;
  std::vector<std::uint32_t> first_role_;  // per piece, plus one past the end
  std::vector<std::uint32_t> first_held_;  // per tile, plus one past the end, into `by_tile_`
  std::vector<std::uint32_t> by_tile_;     // role ids by tile, then by end
};

}  // namespace velquor::compose
