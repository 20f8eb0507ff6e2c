#include "chain.hpp"

#include "radix.hpp"

#include <algorithm>
#include <span>

namespace velquor::compose {

// Why a piece starts where it does, seen from one of its roles: `via` is the
// role of the piece that the reason binds (none when it is the role itself),
// `previous` the role whose end freed it.
struct RoleTimes::Step {
  ChainReason reason = ChainReason::Earliest;
  std::optional<std::uint32_t> via;
  std::optional<std::uint32_t> previous;
};

RoleTimes::RoleTimes(const Model& model, std::span<const std::uint64_t> starts) : model_(&model), starts_(starts) {
  first_role_.reserve(model.pieces.size() + 1);
  std::uint32_t roles = 0;
  for (const Piece& piece : model.pieces) {
    first_role_.push_back(roles);
    roles += 1 + piece.receiver_count;
  }
  first_role_.push_back(roles);
  // Every tile's roles by end: the roles counted per tile, each put in its
  // tile's run as its end and id in one word, and each run sorted, so that
  // equal ends keep the order of the ids. A sort reads one run of plain
  // words, not the ends of roles all over the exchange.
  first_held_.assign(model.tile_count + 1, 0);
  for (std::uint32_t p = 0; p < model.pieces.size(); ++p) {
    for (std::uint32_t k = 0; k <= model.pieces[p].receiver_count; ++k) ++first_held_[held(p, k).tile + 1];
  }
  for (std::size_t t = 1; t <= model.tile_count; ++t) first_held_[t] += first_held_[t - 1];
  std::vector<std::uint32_t> next(first_held_.begin(), first_held_.end() - 1);
  std::vector<std::uint64_t> keyed(roles);
  std::uint64_t latest = 0;
  for (std::uint32_t p = 0; p < model.pieces.size(); ++p) {
    for (std::uint32_t k = 0; k <= model.pieces[p].receiver_count; ++k) {
      const Held h = held(p, k);
      // The end is below 2^32, as the horizon is.
      keyed[next[h.tile]++] = (h.end - 1) << 32 | (first_role_[p] + k);
      latest = std::max(latest, h.end - 1);
    }
  }
  by_tile_.resize(roles);
  std::vector<std::uint64_t> scratch;
  for (std::size_t t = 0; t < model.tile_count; ++t) {
    const auto run = std::span(keyed).subspan(first_held_[t], first_held_[t + 1] - first_held_[t]);
    sort_by_cycle(run, latest, scratch);
    for (std::size_t k = 0; k < run.size(); ++k) by_tile_[first_held_[t] + k] = static_cast<std::uint32_t>(run[k]);
  }
}

RoleTimes::Held RoleTimes::held(std::uint32_t piece, std::uint32_t participant) const {
  const Piece& p = model_->pieces[piece];
  const std::uint64_t start = starts_[piece];
  if (participant == 0) return {p.sender, start, send_end(start, p.words) + 1};
  const PieceReceiver& receiver = model_->receivers_of(p)[participant - 1];
  const auto begin = static_cast<std::uint64_t>(static_cast<std::int64_t>(start) + receiver.mux + 1);
  return {receiver.tile, begin, begin + receive_tail(receiver, p.words)};
}

RoleTimes::Held RoleTimes::held(std::uint32_t role) const {
  const std::uint32_t piece = piece_of(role);
  return held(piece, role - first_role_[piece]);
}

std::uint32_t RoleTimes::piece_of(std::uint32_t role) const {
  return static_cast<std::uint32_t>(std::ranges::upper_bound(first_role_, role) - first_role_.begin() - 1);
}

// The role of `tile` whose hold ends just before `cycle`: roles on a tile
// never overlap, so there is at most one.
std::optional<std::uint32_t> RoleTimes::holding_until(std::uint16_t tile, std::uint64_t cycle) const {
  const auto begin = by_tile_.begin() + first_held_[tile];
  const auto end = by_tile_.begin() + first_held_[tile + 1];
  const auto found = std::partition_point(begin, end, [&](std::uint32_t role) { return held(role).end < cycle; });
  if (found == end || held(*found).end != cycle) return std::nullopt;
  return *found;
}

// The role of `transfer` that ends on `end`: the one on `tile` if there is
// one, else the first by piece and then participant.
std::optional<std::uint32_t> RoleTimes::ending_on(std::size_t transfer, std::uint64_t end, std::uint16_t tile) const {
  std::optional<std::uint32_t> first;
  for (std::uint32_t p = model_->first_piece[transfer]; p < model_->first_piece[transfer + 1]; ++p) {
    for (std::uint32_t role = first_role_[p]; role < first_role_[p + 1]; ++role) {
      const Held h = held(role);
      if (h.end != end + 1) continue;
      if (h.tile == tile) return role;
      if (!first) first = role;
    }
  }
  return first;
}

// A piece starts at its earliest cycle, the cycle after the last role of
// what it follows ends, or where one of its roles meets the end of another
// role on its tile; a start none of these explains was the search's choice.
RoleTimes::Step RoleTimes::step(std::uint32_t role) const {
  const std::uint32_t p = piece_of(role);
  const Piece& piece = model_->pieces[p];
  const std::uint64_t start = starts_[p];
  if (start <= piece.natural_start) return {};
  const std::uint32_t send = first_role_[p];
  const std::optional<std::uint32_t> via_send = role == send ? std::nullopt : std::optional(send);
  for (const std::uint32_t before : model_->after_of(piece.transfer)) {
    if (auto previous = ending_on(before, start - 1, piece.sender)) return {ChainReason::After, via_send, previous};
  }
  const auto busy = [&](std::uint32_t candidate) -> std::optional<Step> {
    const Held h = held(candidate);
    const auto previous = holding_until(h.tile, h.begin);
    if (!previous) return std::nullopt;
    return Step{ChainReason::TileBusy, candidate == role ? std::nullopt : std::optional(candidate), previous};
  };
  if (auto found = busy(role)) return *found;
  for (std::uint32_t candidate = send; candidate < first_role_[p + 1]; ++candidate) {
    if (candidate == role) continue;
    if (auto found = busy(candidate)) return *found;
  }
  return {.reason = ChainReason::Later, .via = std::nullopt, .previous = std::nullopt};
}

ChainLink RoleTimes::link(std::uint32_t role, ChainReason reason) const {
  const std::uint32_t p = piece_of(role);
  const std::uint32_t participant = role - first_role_[p];
  const Held h = held(p, participant);
  const std::uint32_t transfer = model_->pieces[p].transfer;
  return {.transfer = transfer,
          .piece = p - model_->first_piece[transfer],
          .tile = h.tile,
          .role = participant == 0 ? LinkRole::Send : LinkRole::Receive,
          .begin = static_cast<std::uint32_t>(h.begin),
          .end = static_cast<std::uint32_t>(h.end - 1),
          .reason = reason};
}

// Appends the links of one step back from `role`, latest first; returns the
// role the step leads to, none where the chain begins.
std::optional<std::uint32_t> RoleTimes::walk(std::uint32_t role, std::vector<ChainLink>& reversed) const {
  const Step s = step(role);
  if (s.reason == ChainReason::Earliest || s.reason == ChainReason::Later) {
    reversed.push_back(link(role, s.reason));
    return std::nullopt;
  }
  if (s.via) {
    reversed.push_back(link(role, ChainReason::SamePiece));
    reversed.push_back(link(*s.via, s.reason));
  } else {
    reversed.push_back(link(role, s.reason));
  }
  return s.previous;
}

std::vector<ChainLink> RoleTimes::chain(std::uint64_t horizon) const {
  std::optional<std::uint32_t> role;
  for (std::uint32_t p = 0; p < model_->pieces.size() && !role; ++p) {
    for (std::uint32_t k = 0; k <= model_->pieces[p].receiver_count; ++k) {
      if (held(p, k).end == horizon + 1) {
        role = first_role_[p] + k;
        break;
      }
    }
  }
  std::vector<ChainLink> reversed;
  // Every step leads to a role that ends before the piece it leaves starts,
  // in a schedule where roles never overlap; a piece met twice ends the
  // walk all the same.
  std::vector<bool> walked(model_->pieces.size(), false);
  while (role) {
    const std::uint32_t p = piece_of(*role);
    if (walked[p]) {
      reversed.push_back(link(*role, ChainReason::Later));
      break;
    }
    walked[p] = true;
    role = walk(*role, reversed);
  }
  std::ranges::reverse(reversed);
  return reversed;
}

std::optional<TileWait> RoleTimes::wait(std::uint16_t tile, std::uint64_t horizon) const {
  if (tile >= model_->tile_count || first_held_[tile] == first_held_[tile + 1]) return std::nullopt;
  TileWait wait{.tile = tile};
  // Counted as `busiest_tile` counts: a role's own cycles, [begin, end) with
  // end the cycle its last word ends on, so that the busy and idle cycles
  // of the tile add up to the horizon.
  std::uint64_t own_cycles = 0;
  std::uint64_t free_from = 0;
  std::optional<std::uint32_t> resumes;
  for (std::uint32_t k = first_held_[tile]; k < first_held_[tile + 1]; ++k) {
    const std::uint32_t role = by_tile_[k];
    const Held h = held(role);
    const std::uint32_t piece = piece_of(role);
    own_cycles += role == first_role_[piece] ? model_->pieces[piece].words : h.end - 1 - h.begin;
    if (h.begin - free_from > wait.gap_cycles) {
      wait.gap_begin = static_cast<std::uint32_t>(free_from);
      wait.gap_cycles = static_cast<std::uint32_t>(h.begin - free_from);
      resumes = role;
    }
    free_from = h.end - 1;
  }
  wait.idle = static_cast<std::uint32_t>(horizon - std::min(horizon, own_cycles));
  if (resumes) {
    // The role that ends the gap, and one step further back: what freed it.
    std::vector<ChainLink> reversed;
    if (auto previous = walk(*resumes, reversed)) (void)walk(*previous, reversed);
    std::ranges::reverse(reversed);
    wait.waits_for = std::move(reversed);
  }
  return wait;
}

}  // namespace velquor::compose
