#include "constraints.hpp"

#include "inputs.hpp"

#include "exchange/check.hpp"

#include <algorithm>
#include <limits>
#include <string>

namespace velquor::compose {

namespace {

std::int64_t span_of(const Model& model, const Piece& piece) {
  return static_cast<std::int64_t>(piece_end(model, piece, piece.natural_start)) - piece.natural_start;
}

std::uint16_t sender_of(const Model& model, std::size_t transfer) {
  return model.pieces[model.first_piece[transfer]].sender;
}

// The least run, past the cycle after a transfer ends, that its followers
// need: those of one sender hold it one after another, all free from the
// same cycle. Each road runs past its sends' holds by road - hold; serving
// the longest such run first gives the least latest end of any order, even
// with holds cut and interleaved. Sorts `group` by sender.
std::int64_t followers_road(const Model& model, std::vector<std::uint32_t>& group, std::span<const std::int64_t> road,
                            std::span<const std::int64_t> send_hold) {
  std::ranges::sort(group, [&](std::uint32_t a, std::uint32_t b) {
    const std::uint16_t sender_a = sender_of(model, a);
    const std::uint16_t sender_b = sender_of(model, b);
    const std::int64_t past_a = road[a] - send_hold[a];
    const std::int64_t past_b = road[b] - send_hold[b];
    return sender_a != sender_b ? sender_a < sender_b : (past_a != past_b ? past_a > past_b : a < b);
  });
  std::int64_t longest = 0;
  std::int64_t held = 0;
  for (std::size_t k = 0; k < group.size(); ++k) {
    if (k > 0 && sender_of(model, group[k]) != sender_of(model, group[k - 1])) held = 0;
    longest = std::max(longest, held + road[group[k]]);
    held += send_hold[group[k]];
  }
  return longest;
}

}  // namespace

Windows piece_windows(const Model& model, std::span<const std::uint32_t> order) {
  Windows windows{std::vector<std::int64_t>(model.pieces.size(), 0), std::vector<std::int64_t>(model.pieces.size(), 0)};
  if (model.first_after.empty()) {  // each piece alone
    for (std::size_t p = 0; p < model.pieces.size(); ++p) {
      windows.head[p] = model.pieces[p].natural_start;
      windows.tail[p] = span_of(model, model.pieces[p]);
    }
    return windows;
  }
  std::vector<std::int64_t> end(model.transfers.size(), 0);   // the earliest end of each transfer
  std::vector<std::int64_t> tail(model.transfers.size(), 0);  // the least run past its pieces' starts, followers included
  for (const std::uint32_t index : order) {
    std::int64_t release = 0;
    for (const std::uint32_t before : model.after_of(index)) release = std::max(release, end[before] + 1);
    for (std::uint32_t p = model.first_piece[index]; p < model.first_piece[index + 1]; ++p) {
      const Piece& piece = model.pieces[p];
      windows.head[p] = std::max<std::int64_t>(piece.natural_start, release);
      windows.tail[p] = span_of(model, piece);  // the tail without followers, completed below
      end[index] = std::max(end[index], static_cast<std::int64_t>(piece_end(model, piece, static_cast<std::uint64_t>(windows.head[p]))));
    }
  }
  // A follower starts the cycle after every piece it follows ends; the
  // followers that share a sender hold it one after another.
  const checks::Followers followers = checks::followers_of(model.transfers);
  std::vector<std::int64_t> send_hold(model.transfers.size(), 0);
  for (const Piece& piece : model.pieces) send_hold[piece.transfer] += piece.words + 1;
  std::vector<std::uint32_t> group;
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    const std::uint32_t index = *it;
    const std::span<const std::uint32_t> mine = followers.of(index);
    group.assign(mine.begin(), mine.end());
    const std::int64_t after = followers_road(model, group, tail, send_hold);
    for (std::uint32_t p = model.first_piece[index]; p < model.first_piece[index + 1]; ++p) {
      const std::int64_t span = windows.tail[p];
      windows.tail[p] = group.empty() ? span : span + 1 + after;
      tail[index] = p == model.first_piece[index] ? windows.tail[p] : std::min(tail[index], windows.tail[p]);
    }
  }
  return windows;
}

// One tile with its roles free to be cut: served by the longest tail
// first whenever a role is released, every role ends as early as any
// order lets the last of a set end; the latest end plus its tail bounds
// every schedule (the preemptive one-machine relaxation).
TileBound one_tile_bound(std::vector<TileRole>& roles) {
  if (roles.empty()) return {};
  std::ranges::sort(roles, {}, &TileRole::head);
  const auto shorter_tail = [](const TileRole& a, const TileRole& b) { return a.tail < b.tail; };
  std::vector<TileRole> ready;
  std::int64_t now = roles.front().head;
  TileBound bound;
  std::size_t next = 0;
  while (next < roles.size() || !ready.empty()) {
    if (ready.empty()) now = std::max(now, roles[next].head);
    while (next < roles.size() && roles[next].head <= now) {
      ready.push_back(roles[next++]);
      std::ranges::push_heap(ready, shorter_tail);
    }
    TileRole& top = ready.front();
    const std::int64_t until = next < roles.size() ? roles[next].head : std::numeric_limits<std::int64_t>::max();
    const std::int64_t run = std::min(top.length, until - now);
    now += run;
    top.length -= run;
    if (top.length == 0) {
      if (now + top.tail > bound.bound) bound = {now + top.tail, top.tail};
      std::ranges::pop_heap(ready, shorter_tail);
      ready.pop_back();
    }
  }
  return bound;
}

namespace {

// No tile bound passes the latest head, every hold and the longest tail of
// its roles together: per tile, that ceiling, or nothing for a tile without
// roles.
std::vector<std::pair<std::int64_t, std::uint32_t>> tile_ceilings(const Model& model, const Windows& windows) {
  struct Reach {
    std::int64_t head = 0;
    std::int64_t held = 0;
    std::int64_t tail = 0;
    bool used = false;
  };
  std::vector<Reach> reach(model.tile_count);
  visit_roles(model, windows, [&](std::uint16_t tile, const TileRole& role) {
    Reach& r = reach[tile];
    r.head = std::max(r.head, role.head);
    r.held += role.length;
    r.tail = std::max(r.tail, role.tail);
    r.used = true;
  });
  std::vector<std::pair<std::int64_t, std::uint32_t>> ceilings;
  for (std::uint32_t tile = 0; tile < model.tile_count; ++tile) {
    if (reach[tile].used) ceilings.emplace_back(reach[tile].head + reach[tile].held + reach[tile].tail, tile);
  }
  return ceilings;
}

std::uint64_t tiles_bound(const Model& model, std::span<const std::uint32_t> order, std::uint64_t known) {
  const Windows windows = piece_windows(model, order);
  std::vector<std::pair<std::int64_t, std::uint32_t>> ceilings = tile_ceilings(model, windows);
  std::ranges::sort(ceilings, std::greater<>{});
  auto bound = static_cast<std::int64_t>(known);
  // Tiles taken by falling ceiling until one cannot pass the bound: only
  // those whose ceiling passes `known` may be taken, and only their roles
  // are gathered, in the order of the pieces.
  std::vector<std::uint32_t> slot(model.tile_count, 0);  // 1 + the tile's place among those gathered
  std::vector<std::vector<TileRole>> gathered;
  for (const auto& [ceiling, tile] : ceilings) {
    if (ceiling <= bound) break;
    gathered.emplace_back();
    slot[tile] = static_cast<std::uint32_t>(gathered.size());
  }
  visit_roles(model, windows, [&](std::uint16_t tile, const TileRole& role) {
    if (slot[tile] != 0) gathered[slot[tile] - 1].push_back(role);
  });
  for (std::size_t k = 0; k < gathered.size(); ++k) {
    if (ceilings[k].first <= bound) break;
    bound = std::max(bound, one_tile_bound(gathered[k]).bound);
  }
  return static_cast<std::uint64_t>(bound);
}

}  // namespace

std::uint64_t load_bound(const Model& model, std::span<const std::uint32_t> order) {
  std::vector<std::uint64_t> tile_load(model.tile_count, 0);
  std::vector<std::uint64_t> chain(model.transfers.size(), 0);  // longest `after` path ending in the transfer
  std::uint64_t bound = 0;
  for (const std::uint32_t index : order) {
    std::uint64_t release = 0;
    for (const std::uint32_t before : model.after_of(index)) release = std::max(release, chain[before] + 1);
    for (std::uint32_t p = model.first_piece[index]; p < model.first_piece[index + 1]; ++p) {
      const Piece& piece = model.pieces[p];
      tile_load[piece.sender] += piece.words + 1;
      std::int64_t span = 0;  // the piece's largest receive end past its start
      for (const PieceReceiver& receiver : model.receivers_of(piece)) {
        tile_load[receiver.tile] += receive_tail(receiver, piece.words);
        span = std::max<std::int64_t>(span, receiver.mux + static_cast<std::int64_t>(receive_tail(receiver, piece.words)));
      }
      const std::uint64_t alone = piece_end(model, piece, piece.natural_start);
      const std::uint64_t chained = release > 0 ? release + static_cast<std::uint64_t>(span) : 0;
      chain[index] = std::max({chain[index], alone, chained});
    }
    bound = std::max(bound, chain[index]);
  }
  for (const std::uint64_t load : tile_load) bound = std::max(bound, load > 0 ? load - 1 : 0);
  return bound;
}

std::uint64_t lower_bound(const Model& model, std::span<const std::uint32_t> order) {
  return tiles_bound(model, order, load_bound(model, order));
}

}  // namespace velquor::compose
