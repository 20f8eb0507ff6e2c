#include "inputs.hpp"

#include <velquor/planning.hpp>
#include <velquor/scheduling.hpp>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <sstream>
#include <vector>

namespace velquor::compose {

namespace {

std::string hex(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string error_text(const ExchangeError& error) {
  std::ostringstream out;
  out << error;
  return out.str();
}

// A row with one send and one PIC delay: the patch operations judge an
// address on it exactly as on a planned row.
ExchangeRow probe_row() { return {ROW_ENTRY_INSTRUCTION, SEND_OPCODE, delay_pic(0, 0, 0), ROW_RETURN_INSTRUCTION}; }

std::optional<ComposeError> check_words(std::span<const Transfer> transfers, std::size_t index) {
  const std::uint32_t words = transfers[index].words;
  if (words >= 1 && words <= MAX_COMPOSED_WORDS) return std::nullopt;
  return make_error(transfers, index, "words",
                    std::to_string(words) + " words; a transfer moves 1 to 8192 words (the receive window's size)",
                    ExchangeError::Count(words));
}

std::optional<ComposeError> check_sender(const Topology& topology, std::span<const Transfer> transfers,
                                         std::size_t index) {
  const std::uint16_t sender = transfers[index].sender;
  if (const auto physical = topology.physical(sender); !physical) {
    return make_error(transfers, index, "sender",
                      "tile " + std::to_string(sender) + " is not on the board (" +
                          std::to_string(topology.tile_count()) + " tiles)",
                      physical.error());
  }
  return std::nullopt;
}

std::optional<ComposeError> check_receivers(const Topology& topology, std::span<const Transfer> transfers,
                                            std::size_t index) {
  if (auto why = receiver_set_explanation(topology, transfers[index])) {
    return make_error(transfers, index, "receivers", *why, ExchangeError::ReceiverSet());
  }
  return std::nullopt;
}

// The first and the last word of the range must both take the patch: the
// range then lies wholly in what the instruction field can address.
std::optional<ComposeError> check_range(std::span<const Transfer> transfers, std::size_t index, bool source) {
  const Transfer& transfer = transfers[index];
  const std::uint32_t first = source ? transfer.source : transfer.destination;
  const std::uint64_t last = first + 4ull * (transfer.words - 1);
  ExchangeRow row = probe_row();
  const auto patch = [&](std::uint32_t address) {
    return source ? patch_sender_address(row, address) : patch_receiver_address(row, address);
  };
  const char* field = source ? "source" : "destination";
  if (auto first_patch = patch(first); !first_patch) {
    const char* why = source ? " is not a word address the send can carry (a multiple of 4 below 0x100000)"
                             : " is not a word of the receive window (a multiple of 4 from 0x50000 to 0x57FFC)";
    return make_error(transfers, index, field, hex(first) + why, first_patch.error());
  }
  const auto last_address = static_cast<std::uint32_t>(std::min<std::uint64_t>(last, 0xFFFFFFFCu));
  if (auto last_patch = patch(last_address); !last_patch || last > 0xFFFFFFFFu) {
    const char* why = source ? " runs past the 18-bit word space" : " runs past the end of the receive window";
    return make_error(transfers, index, field,
                      std::to_string(transfer.words) + " words from " + hex(first) + why + " (last word at " +
                          hex(last) + ")",
                      ExchangeError::Address(last_address));
  }
  return std::nullopt;
}

std::optional<ComposeError> check_after(std::span<const Transfer> transfers, std::size_t index) {
  for (const std::size_t other : transfers[index].after) {
    if (other >= transfers.size()) {
      return make_error(transfers, index, "after",
                        "names transfer " + std::to_string(other) + ", but the exchange has " +
                            std::to_string(transfers.size()) + " transfers");
    }
  }
  return std::nullopt;
}

std::optional<ComposeError> check_transfer(const Topology& topology, std::span<const Transfer> transfers,
                                           std::size_t index) {
  if (auto error = check_words(transfers, index)) return error;
  if (auto error = check_sender(topology, transfers, index)) return error;
  if (auto error = check_receivers(topology, transfers, index)) return error;
  if (auto error = check_range(transfers, index, true)) return error;
  if (auto error = check_range(transfers, index, false)) return error;
  return check_after(transfers, index);
}

// Appends the pieces of one checked transfer.
void add_pieces(const Topology& topology, Model& model, std::uint32_t index) {
  const Transfer& transfer = model.transfers[index];
  const std::uint16_t source_physical = topology.logical_to_physical[transfer.sender];
  const auto first_receiver = static_cast<std::uint32_t>(model.receivers.size());
  std::int32_t lowest_mux = std::numeric_limits<std::int32_t>::max();
  std::int32_t highest_mux = 0;
  for (const std::uint16_t receiver : transfer.receivers) {
    const std::uint16_t physical = topology.logical_to_physical[receiver];
    const std::int32_t mux = time_to_mux(source_physical, physical);
    lowest_mux = std::min(lowest_mux, mux);
    highest_mux = std::max(highest_mux, mux);
    model.receivers.push_back({receiver, static_cast<std::int16_t>(mux), static_cast<std::uint16_t>((physical >> 6) * 2)});
  }
  const auto natural = static_cast<std::uint16_t>(std::max(0, -lowest_mux));
  const auto cap = static_cast<std::uint16_t>(std::max(0, 4095 - highest_mux));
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

std::string transfer_label(std::span<const Transfer> transfers, std::size_t index) {
  return "transfer " + std::to_string(index) + " (" + quoted(transfers[index].name) + ")";
}

ComposeError make_error(std::span<const Transfer> transfers, std::size_t index, std::string_view field,
                        std::string_view text, std::optional<ExchangeError> cause, std::optional<std::size_t> other) {
  std::string message = transfer_label(transfers, index) + ": " + std::string(field) + ": " + std::string(text);
  if (cause) message += " [" + error_text(*cause) + "]";
  return {.transfer = index,
          .name = transfers[index].name,
          .field = std::string(field),
          .other = other,
          .cause = cause,
          .message = std::move(message)};
}

std::optional<std::string> receiver_set_explanation(const Topology& topology, const Transfer& transfer) {
  const auto fault = explain_receiver_set(topology, transfer.sender, transfer.receivers);
  if (!fault) return std::nullopt;
  return describe(*fault, "receivers");
}

std::uint64_t piece_end(const Model& model, const Piece& piece, std::uint64_t start) noexcept {
  std::uint64_t end = send_end(start, piece.words);
  for (const PieceReceiver& receiver : model.receivers_of(piece)) {
    end = std::max(end, receive_end(start, receiver, piece.words));
  }
  return end;
}

std::expected<Model, ComposeError> build_model(const Topology& topology, std::span<const Transfer> transfers) {
  Model model;
  model.transfers = transfers;
  model.tile_count = topology.tile_count();
  std::size_t receivers = 0;
  std::size_t pieces = 0;
  std::size_t afters = 0;
  for (const Transfer& transfer : transfers) {
    receivers += transfer.receivers.size();
    pieces += piece_count(std::min(transfer.words, MAX_COMPOSED_WORDS));
    afters += transfer.after.size();
  }
  model.receivers.reserve(receivers);
  model.pieces.reserve(pieces);
  model.first_piece.reserve(transfers.size() + 1);
  if (afters > 0) {
    model.first_after.reserve(transfers.size() + 1);
    model.after.reserve(afters);
  }
  for (std::size_t index = 0; index < transfers.size(); ++index) {
    if (auto error = check_transfer(topology, transfers, index)) return std::unexpected(std::move(*error));
    model.first_piece.push_back(static_cast<std::uint32_t>(model.pieces.size()));
    add_pieces(topology, model, static_cast<std::uint32_t>(index));
    if (afters == 0) continue;
    model.first_after.push_back(static_cast<std::uint32_t>(model.after.size()));
    for (const std::size_t before : transfers[index].after) model.after.push_back(static_cast<std::uint32_t>(before));
  }
  model.first_piece.push_back(static_cast<std::uint32_t>(model.pieces.size()));
  if (afters > 0) model.first_after.push_back(static_cast<std::uint32_t>(model.after.size()));
  return model;
}

}  // namespace velquor::compose
