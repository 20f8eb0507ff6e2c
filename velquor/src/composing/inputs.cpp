/*
 * Flattens a list of transfers into index-linked arrays and measures pieces on them. The build
 * sizes the arrays first, then appends for each transfer one run of receivers and the pieces that
 * point at it. The topology is read only while building: later measurements use the timing stored
 * with each receiver.
 */
#include "inputs.hpp"

#include <velquor/planning.hpp>
#include <velquor/scheduling.hpp>

#include <algorithm>
#include <limits>
#include <vector>

namespace velquor::compose {

namespace {

// Appends the pieces of one checked transfer.
void add_pieces(const Topology& topology, Model& model, std::uint32_t index) {
  const documents::TransferRef& transfer = model.transfers[index];
  const std::uint16_t source_physical = topology.logical_to_physical[transfer.sender];
  const auto first_receiver = static_cast<std::uint32_t>(model.receivers.size());
  // With no receivers these seeds give a natural start of 0 and a cap of 4095.
  std::int32_t lowest_mux = std::numeric_limits<std::int32_t>::max();
  std::int32_t highest_mux = 0;
  for (const std::uint16_t receiver : transfer.receivers) {
    const std::uint16_t physical = topology.logical_to_physical[receiver];
    const std::int32_t mux = time_to_mux(source_physical, physical);
    lowest_mux = std::min(lowest_mux, mux);
    highest_mux = std::max(highest_mux, mux);
    model.receivers.push_back({receiver, static_cast<std::int16_t>(mux), static_cast<std::uint16_t>((physical >> 6) * 2)});
  }
  // The earliest start that puts no receiver's start + mux below 0, and below it the latest that
  // puts none past 4095: muxes of -5 and 12 give 5 and 4083.
  const auto natural = static_cast<std::uint16_t>(std::max(0, -lowest_mux));
  const auto cap = static_cast<std::uint16_t>(std::max(0, 4095 - highest_mux));
  // The pieces share one receiver run, as mux depends only on the tiles. `composed_transfers`
  // walks the same cuts with a running index into the starts, so pieces must stay in cut order.
  for_each_cut(transfer, [&](std::uint32_t words, std::uint32_t source, std::uint32_t destination) {
    model.pieces.push_back({.transfer = index,
                            .words = words,
                            .source = source,
                            .destination = destination,
                            .first_receiver = first_receiver,
                            .receiver_count = static_cast<std::uint32_t>(transfer.receivers.size()),
                            .sender = transfer.sender,
                            .natural_start = natural,
                            .plan_cap = cap});
  });
}

}  // namespace

std::vector<std::uint64_t> tile_loads(const Model& model) {
  std::vector<std::uint64_t> load(model.tile_count, 0);
  for (const Piece& piece : model.pieces) {
    // Sending pieces of 10 and 4 words adds 11 + 5 = 16; what the tile receives comes on top.
    load[piece.sender] += piece.words + 1;
    for (const PieceReceiver& receiver : model.receivers_of(piece)) load[receiver.tile] += receive_tail(receiver, piece.words);
  }
  return load;
}

std::uint64_t piece_end(const Model& model, const Piece& piece, std::uint64_t start) noexcept {
  // Without receivers the send's end stands.
  std::uint64_t end = send_end(start, piece.words);
  for (const PieceReceiver& receiver : model.receivers_of(piece)) {
    end = std::max(end, receive_end(start, receiver, piece.words));
  }
  return end;
}

Model build_model(const Topology& topology, documents::TransferList transfers) {
  Model model;
  model.transfers = transfers;
  model.tile_count = topology.tile_count();
  std::size_t receivers = 0;
  std::size_t pieces = 0;
  std::size_t afters = 0;
  for (const documents::TransferRef& transfer : transfers) {
    // Counted once per transfer, not per piece, since its pieces share them.
    receivers += transfer.receivers.size();
    pieces += piece_count(transfer.words);
    afters += transfer.after.size();
  }
  model.receivers.reserve(receivers);
  model.pieces.reserve(pieces);
  model.first_piece.reserve(transfers.size() + 1);
  // When no transfer follows another, both `after` arrays stay empty, without even a closing
  // entry.
  if (afters > 0) {
    model.first_after.reserve(transfers.size() + 1);
    model.after.reserve(afters);
  }
  for (std::size_t index = 0; index < transfers.size(); ++index) {
    model.first_piece.push_back(static_cast<std::uint32_t>(model.pieces.size()));
    add_pieces(topology, model, static_cast<std::uint32_t>(index));
    if (afters == 0) continue;
    model.first_after.push_back(static_cast<std::uint32_t>(model.after.size()));
    for (const std::size_t before : transfers[index].after) model.after.push_back(static_cast<std::uint32_t>(before));
  }
  // The closing entry bounds the last transfer: cuts of 2, 1 and 3 pieces give 0, 2, 3, 6.
  model.first_piece.push_back(static_cast<std::uint32_t>(model.pieces.size()));
  if (afters > 0) model.first_after.push_back(static_cast<std::uint32_t>(model.after.size()));
  return model;
}

}  // namespace velquor::compose
