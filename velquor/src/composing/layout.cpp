#include "layout.hpp"

#include "inputs.hpp"
#include "radix.hpp"

#include "exchange/check.hpp"

#include <algorithm>
#include <utility>

namespace velquor::compose {

namespace {

// The longest wait one delay word holds.
constexpr std::uint64_t LONGEST_DELAY = 0x80000;

// The largest advance a word of the first event's kind can take, 0 for a
// send (which cannot wait longer).
std::uint64_t longest_advance(std::uint32_t word) {
  using namespace layout;
  if ((word & DELAY_OPCODE_MASK) == DELAY_OPCODE) return LONGEST_DELAY;
  if ((word & PIC_OPCODE_MASK) == PIC_OPCODE) return std::uint64_t{1} << PIC_CYCLES.width;
  if ((word & PIC_OPCODE_MASK) == XPIC_OPCODE) return std::uint64_t{1} << XPIC_CYCLES.width;
  return 0;
}

bool is_plain_delay(std::uint32_t word) { return (word & layout::DELAY_OPCODE_MASK) == layout::DELAY_OPCODE; }

// Waits `cycles` after the words laid so far: a plain delay that ends them
// (a receive's tail, or a wait already laid) is lengthened as far as its
// field holds, since one delay of a + b cycles ends on the cycle that two of
// a and b do; whole delay words take the rest.
void append_wait(std::vector<std::uint32_t>& words, std::uint64_t cycles) {
  if (cycles > 0 && is_plain_delay(words.back())) {
    const std::uint64_t held = instruction_advance(words.back());
    const std::uint64_t part = std::min(cycles, LONGEST_DELAY - held);
    if (part > 0) {
      (void)set_instruction_advance(words.back(), static_cast<std::uint32_t>(held + part));
      cycles -= part;
    }
  }
  for (; cycles > 0;) {
    const std::uint64_t part = std::min(cycles, LONGEST_DELAY);
    words.push_back(delay(static_cast<std::uint32_t>(part - 1)));
    cycles -= part;
  }
}

// Lays a role's row body (the words between the row's entry and return)
// after a timeline that ends at `timeline`. A body that opens with plain
// delays (a send's wait) is laid without them, the whole wait up to the
// word after them laid by `append_wait`. Otherwise the wait is split between
// whole delay words and the body's own first wait, which takes as much of
// it as its field holds. Returns the timeline's new end.
std::uint64_t append_role(std::vector<std::uint32_t>& words, std::uint64_t timeline, std::span<const std::uint32_t> body,
                          std::uint64_t first_event_end) {
  const auto first = std::ranges::find_if(body, [](std::uint32_t word) { return instruction_advance(word) != 0; });
  if (first == body.end()) return timeline;  // no event: planned rows always hold one
  std::uint64_t end = first_event_end;
  for (auto word = first + 1; word != body.end(); ++word) end += instruction_advance(*word);
  const std::uint64_t limit = longest_advance(*first);
  if (limit == 0) {  // a send at cycle 0: the tile's first role, laid as planned
    for (const std::uint32_t word : body) words.push_back(word);
    return end + instruction_advance(*first);
  }
  const std::uint64_t wait = first_event_end - timeline;
  if (first == body.begin() && is_plain_delay(*first)) {
    auto rest = first + 1;
    std::uint64_t rest_start = first_event_end;
    for (; rest != body.end() && is_plain_delay(*rest); ++rest) rest_start += instruction_advance(*rest);
    append_wait(words, rest_start - timeline);
    words.insert(words.end(), rest, body.end());
    return end;
  }
  const std::uint64_t own = std::min(wait, limit);
  append_wait(words, wait - own);
  const std::size_t at = words.size() + static_cast<std::size_t>(first - body.begin());
  for (const std::uint32_t word : body) words.push_back(word);
  (void)set_instruction_advance(words[at], static_cast<std::uint32_t>(own));
  return end;
}

// Every role of the exchange: each tile's roles in time order, each with
// its row's body (the words between the row's entry and return).
struct Roles {
  // Tile t's roles are `at[first[t]]` to `at[first[t + 1] - 1]`: each its
  // first event's end (which no other role of the tile shares) above where
  // its body lies in `bodies`.
  std::vector<std::uint32_t> first;
  std::vector<std::uint64_t> at;
  // Each body led by its length, in the order the pieces are planned.
  std::vector<std::uint32_t> bodies;
  std::vector<std::uint32_t> next;  // while planning: per tile, the next free place in `at`

  [[nodiscard]] std::span<const std::uint32_t> body(std::uint64_t role) const {
    const auto lead = static_cast<std::uint32_t>(role);
    return std::span(bodies).subspan(lead + 1, bodies[lead]);
  }

  void add(std::uint16_t tile, std::uint64_t first_event_end, const ExchangeRow& row) {
    const std::size_t lead = bodies.size();
    at[next[tile]++] = first_event_end << 32 | lead;
    bodies.push_back(0);
    for (std::size_t k = 1; k < row.size() && row[k] != ROW_RETURN_INSTRUCTION; ++k) bodies.push_back(row[k]);
    bodies[lead] = static_cast<std::uint32_t>(bodies.size() - lead - 1);
  }
};

// Room for every role, counted per tile.
Roles make_room(const Model& model) {
  Roles roles;
  roles.first.assign(model.tile_count + 1, 0);
  for (const Piece& piece : model.pieces) {
    ++roles.first[piece.sender + 1u];
    for (const PieceReceiver& receiver : model.receivers_of(piece)) ++roles.first[receiver.tile + 1u];
  }
  for (std::size_t tile = 0; tile < model.tile_count; ++tile) roles.first[tile + 1] += roles.first[tile];
  roles.at.resize(roles.first.back());
  roles.next.assign(roles.first.begin(), roles.first.end() - 1);
  // A body holds two to five words besides its length.
  roles.bodies.reserve(4 * roles.at.size());
  return roles;
}

// Plans one piece at the latest start its plan can carry, no later than its
// scheduled start (the laying shifts the rows the rest of the way), and
// adds its roles: the sender's, then each receiver's.
std::expected<void, ComposeError> plan_piece(const Topology& topology, const Model& model, const Piece& piece,
                                             std::uint64_t start, Roles& roles, std::vector<ExchangeRow>& rows) {
  const documents::TransferRef& transfer = model.transfers[piece.transfer];
  const std::uint64_t plan_start = std::min<std::uint64_t>(start, piece.plan_cap);
  const auto fail = [&](const ExchangeError& error) {
    return std::unexpected(checks::fault(model.transfers, piece.transfer, "words", "the piece cannot be planned", error));
  };
  if (rows.size() < transfer.receivers.size()) rows.resize(transfer.receivers.size());
  auto sender = topology.multicast_into(transfer.sender, transfer.receivers, piece.words,
                                        static_cast<std::uint32_t>(plan_start - piece.natural_start), rows);
  if (!sender) return fail(sender.error());
  if (auto patched = patch_sender_address(*sender, piece.source); !patched) return fail(patched.error());
  roles.add(piece.sender, start, *sender);
  const std::span<const PieceReceiver> receivers = model.receivers_of(piece);
  for (std::size_t k = 0; k < receivers.size(); ++k) {
    ExchangeRow& row = rows[k];
    // Each receiver is patched with its own address, as far into its range
    // as the piece is into the transfer's.
    const std::uint32_t destination = receiver_destination(transfer, k) + (piece.source - transfer.source);
    if (auto patched = patch_receiver_address(row, destination); !patched) return fail(patched.error());
    roles.add(receivers[k].tile, static_cast<std::uint64_t>(static_cast<std::int64_t>(start) + receivers[k].mux + 1), row);
  }
  return {};
}

std::expected<Roles, ComposeError> plan_roles(const Topology& topology, const Model& model,
                                              std::span<const std::uint64_t> starts, std::uint64_t horizon) {
  Roles roles = make_room(model);
  std::vector<ExchangeRow> rows;  // the receivers' rows of the piece being planned
  for (std::size_t p = 0; p < model.pieces.size(); ++p) {
    if (auto planned = plan_piece(topology, model, model.pieces[p], starts[p], roles, rows); !planned) {
      return std::unexpected(planned.error());
    }
  }
  std::vector<std::uint64_t> scratch;
  for (std::size_t tile = 0; tile < model.tile_count; ++tile) {
    sort_by_cycle(std::span(roles.at).subspan(roles.first[tile], roles.first[tile + 1] - roles.first[tile]), horizon,
                  scratch);
  }
  return roles;
}

// One tile's program: its roles in time order, padded to the horizon.
void lay_tile(const Roles& roles, std::size_t tile, std::uint64_t horizon, std::vector<std::uint32_t>& words) {
  // The bodies lie in the order of the pieces, not of the tile's roles:
  // asking for one a few roles ahead hides most of the wait for memory.
  constexpr std::size_t AHEAD = 8;
  words.assign(1, ROW_ENTRY_INSTRUCTION);
  std::uint64_t timeline = 0;
  for (std::size_t r = roles.first[tile]; r < roles.first[tile + 1]; ++r) {
    if (r + AHEAD < roles.first[tile + 1]) __builtin_prefetch(&roles.bodies[static_cast<std::uint32_t>(roles.at[r + AHEAD])]);
    timeline = append_role(words, timeline, roles.body(roles.at[r]), roles.at[r] >> 32);
  }
  append_wait(words, horizon - timeline);
  words.push_back(ROW_RETURN_INSTRUCTION);
}

}  // namespace

std::expected<std::vector<TileProgram>, ComposeError> lay_programs(const Topology& topology, const Model& model,
                                                                   std::span<const std::uint64_t> starts,
                                                                   std::uint64_t horizon) {
  const auto roles = plan_roles(topology, model, starts, horizon);
  if (!roles) return std::unexpected(roles.error());
  std::vector<TileProgram> programs(topology.tile_count());
  std::vector<std::uint32_t> words;  // one tile's program, copied out at its size
  for (std::size_t tile = 0; tile < programs.size(); ++tile) {
    lay_tile(*roles, tile, horizon, words);
    programs[tile] = {.logical_tile = static_cast<std::uint16_t>(tile),
                      .physical_tile = topology.logical_to_physical[tile],
                      .words = std::vector<std::uint32_t>(words.begin(), words.end())};
  }
  return programs;
}

std::vector<ComposedTransfer> composed_transfers(const Topology& topology, documents::TransferList transfers,
                                                std::span<const std::uint64_t> starts) {
  std::vector<ComposedTransfer> out;
  out.reserve(transfers.size());
  std::size_t p = 0;
  for (const documents::TransferRef& transfer : transfers) {
    ComposedTransfer& composed_transfer = out.emplace_back();
    composed_transfer.name = transfer.name;
    composed_transfer.pieces.reserve(piece_count(transfer.words));
    for_each_cut(transfer, [&](std::uint32_t words, std::uint32_t source, std::uint32_t destination) {
      ComposedPiece& composed = composed_transfer.pieces.emplace_back();
      composed.start_cycle = static_cast<std::uint32_t>(starts[p]);
      composed.words = words;
      composed.source = source;
      composed.destination = destination;
      composed.receive_cycles.reserve(transfer.receivers.size());
      for (const std::uint16_t receiver : transfer.receivers) {
        const std::int32_t mux = time_to_mux(topology.logical_to_physical[transfer.sender], topology.logical_to_physical[receiver]);
        composed.receive_cycles.push_back(static_cast<std::uint32_t>(static_cast<std::int64_t>(starts[p]) + mux));
      }
      ++p;
    });
  }
  return out;
}

}  // namespace velquor::compose
