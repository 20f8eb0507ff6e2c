#include "layout.hpp"

#include "inputs.hpp"

#include <algorithm>

namespace velquor::compose {

namespace {

// The longest wait one delay word holds.
constexpr std::uint64_t LONGEST_DELAY = 0x80000;

// One role on one tile: its row, and the cycle at which its first event
// ends on the tile's timeline.
struct PlacedRole {
  std::uint64_t first_event_end = 0;
  std::uint32_t row = 0;  // into the planned rows
  std::uint16_t tile = 0;
};

// The largest advance a word of the first event's kind can take, 0 for a
// send (which cannot wait longer).
std::uint64_t longest_advance(std::uint32_t word) {
  using namespace layout;
  if ((word & DELAY_OPCODE_MASK) == DELAY_OPCODE) return LONGEST_DELAY;
  if ((word & PIC_OPCODE_MASK) == PIC_OPCODE) return std::uint64_t{1} << PIC_CYCLES.width;
  if ((word & PIC_OPCODE_MASK) == XPIC_OPCODE) return std::uint64_t{1} << XPIC_CYCLES.width;
  return 0;
}

void append_wait(std::vector<std::uint32_t>& words, std::uint64_t cycles) {
  for (; cycles > 0;) {
    const std::uint64_t part = std::min(cycles, LONGEST_DELAY);
    words.push_back(delay(static_cast<std::uint32_t>(part - 1)));
    cycles -= part;
  }
}

// Lays `row` after a timeline that ends at `timeline`: the wait up to the
// role's first event end is split between whole delay words and the row's
// own first wait, which takes as much of it as its field holds. Returns the
// timeline's new end.
std::uint64_t append_role(std::vector<std::uint32_t>& words, std::uint64_t timeline, const ExchangeRow& row,
                          std::uint64_t first_event_end) {
  const auto last = std::find(row.begin() + 1, row.end(), ROW_RETURN_INSTRUCTION);
  const auto first = std::find_if(row.begin() + 1, last, [](std::uint32_t word) { return instruction_advance(word) != 0; });
  std::uint64_t end = first_event_end;
  for (auto word = first + 1; word != last; ++word) end += instruction_advance(*word);
  const std::uint64_t limit = longest_advance(*first);
  if (limit == 0) {  // a send at cycle 0: the tile's first role, laid as planned
    words.insert(words.end(), row.begin() + 1, last);
    return end + instruction_advance(*first);
  }
  const std::uint64_t wait = first_event_end - timeline;
  const std::uint64_t own = std::min(wait, limit);
  append_wait(words, wait - own);
  const auto at = static_cast<std::ptrdiff_t>(words.size() + static_cast<std::size_t>(first - (row.begin() + 1)));
  words.insert(words.end(), row.begin() + 1, last);
  (void)set_instruction_advance(words[static_cast<std::size_t>(at)], static_cast<std::uint32_t>(own));
  return end;
}

// Plans one piece at the latest start its plan can carry, no later than its
// scheduled start (the laying shifts the rows the rest of the way), and
// appends its rows: the sender's, then each receiver's.
std::expected<void, ComposeError> plan_piece(const Topology& topology, const Model& model, const Piece& piece,
                                             std::uint64_t start, std::vector<ExchangeRow>& rows) {
  const Transfer& transfer = model.transfers[piece.transfer];
  const std::uint64_t plan_start = std::min<std::uint64_t>(start, piece.plan_cap);
  const auto fail = [&](const ExchangeError& error) {
    return std::unexpected(make_error(model.transfers, piece.transfer, "words", "the piece cannot be planned", error));
  };
  auto plan = topology.multicast(transfer.sender, transfer.receivers, piece.words,
                                 static_cast<std::uint32_t>(plan_start - piece.natural_start));
  if (!plan) return fail(plan.error());
  if (auto patched = patch_sender_address(plan->sender, piece.source); !patched) return fail(patched.error());
  rows.push_back(plan->sender);
  for (ExchangeRow& row : plan->receivers) {
    if (auto patched = patch_receiver_address(row, piece.destination); !patched) return fail(patched.error());
    rows.push_back(row);
  }
  return {};
}

// Every role's row, piece by piece in the order of the model.
std::expected<std::vector<ExchangeRow>, ComposeError> plan_rows(const Topology& topology, const Model& model,
                                                                std::span<const std::uint64_t> starts) {
  std::vector<ExchangeRow> rows;
  rows.reserve(model.pieces.size() + model.receivers.size());
  for (std::size_t p = 0; p < model.pieces.size(); ++p) {
    if (auto planned = plan_piece(topology, model, model.pieces[p], starts[p], rows); !planned) {
      return std::unexpected(planned.error());
    }
  }
  return rows;
}

// Every role grouped by tile (a counting pass), each tile's roles in time
// order: tile t's roles are roles[first[t]] to roles[first[t + 1] - 1].
struct RolesByTile {
  std::vector<std::size_t> first;
  std::vector<PlacedRole> roles;
};

RolesByTile roles_by_tile(const Model& model, std::span<const std::uint64_t> starts) {
  RolesByTile out;
  out.first.assign(model.tile_count + 1, 0);
  for (const Piece& piece : model.pieces) {
    ++out.first[piece.sender + 1u];
    for (const PieceReceiver& receiver : model.receivers_of(piece)) ++out.first[receiver.tile + 1u];
  }
  for (std::size_t tile = 0; tile < model.tile_count; ++tile) out.first[tile + 1] += out.first[tile];
  out.roles.resize(out.first.back());
  std::vector<std::size_t> next(out.first.begin(), out.first.end() - 1);
  std::uint32_t row = 0;
  for (std::size_t p = 0; p < model.pieces.size(); ++p) {
    const Piece& piece = model.pieces[p];
    out.roles[next[piece.sender]++] = {starts[p], row++, piece.sender};
    for (const PieceReceiver& receiver : model.receivers_of(piece)) {
      const auto first_event_end = static_cast<std::uint64_t>(static_cast<std::int64_t>(starts[p]) + receiver.mux + 1);
      out.roles[next[receiver.tile]++] = {first_event_end, row++, receiver.tile};
    }
  }
  for (std::size_t tile = 0; tile < model.tile_count; ++tile) {
    std::sort(out.roles.begin() + static_cast<std::ptrdiff_t>(out.first[tile]),
              out.roles.begin() + static_cast<std::ptrdiff_t>(out.first[tile + 1]),
              [](const PlacedRole& a, const PlacedRole& b) { return a.first_event_end < b.first_event_end; });
  }
  return out;
}

}  // namespace

std::expected<std::vector<TileProgram>, ComposeError> lay_programs(const Topology& topology, const Model& model,
                                                                   std::span<const std::uint64_t> starts,
                                                                   std::uint64_t horizon) {
  const auto rows = plan_rows(topology, model, starts);
  if (!rows) return std::unexpected(rows.error());
  const RolesByTile by_tile = roles_by_tile(model, starts);
  std::vector<TileProgram> programs(topology.tile_count());
  for (std::size_t tile = 0; tile < programs.size(); ++tile) {
    TileProgram& program = programs[tile];
    program.logical_tile = static_cast<std::uint16_t>(tile);
    program.physical_tile = topology.logical_to_physical[tile];
    // A role lays its row's body (two to five words) and now and then a delay.
    program.words.reserve(3 + 5 * (by_tile.first[tile + 1] - by_tile.first[tile]));
    program.words.push_back(ROW_ENTRY_INSTRUCTION);
    std::uint64_t timeline = 0;
    for (std::size_t r = by_tile.first[tile]; r < by_tile.first[tile + 1]; ++r) {
      const PlacedRole& role = by_tile.roles[r];
      timeline = append_role(program.words, timeline, (*rows)[role.row], role.first_event_end);
    }
    append_wait(program.words, horizon - timeline);
    program.words.push_back(ROW_RETURN_INSTRUCTION);
  }
  return programs;
}

std::vector<ComposedTransfer> composed_transfers(const Model& model, std::span<const std::uint64_t> starts) {
  std::vector<ComposedTransfer> out(model.transfers.size());
  for (std::size_t index = 0; index < out.size(); ++index) {
    out[index].name = model.transfers[index].name;
    for (std::uint32_t p = model.first_piece[index]; p < model.first_piece[index + 1]; ++p) {
      const Piece& piece = model.pieces[p];
      ComposedPiece& composed = out[index].pieces.emplace_back();
      composed.start_cycle = static_cast<std::uint32_t>(starts[p]);
      composed.words = piece.words;
      composed.source = piece.source;
      composed.destination = piece.destination;
      composed.receive_cycles.reserve(piece.receiver_count);
      for (const PieceReceiver& receiver : model.receivers_of(piece)) {
        composed.receive_cycles.push_back(static_cast<std::uint32_t>(static_cast<std::int64_t>(starts[p]) + receiver.mux));
      }
    }
  }
  return out;
}

}  // namespace velquor::compose
