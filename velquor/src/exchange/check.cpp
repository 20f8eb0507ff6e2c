// The checks of each transfer on its own, and the judgement of a whole
// description built on them.

#include "check.hpp"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace velquor::checks {

namespace {

// The buffer holds the longest result, "0x" with 16 digits and the terminator.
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

// Has to pass before check_range runs: that function subtracts one from the word count, which
// would wrap for 0. The message spells the limit out in digits, so it must change together with
// RECEIVE_WINDOW_WORDS.
std::optional<DescriptionFault> check_words(TransferList transfers, std::size_t index) {
  const std::uint32_t words = transfers[index].words;
  if (words >= 1 && words <= RECEIVE_WINDOW_WORDS) return std::nullopt;
  return fault(transfers, index, "words",
               std::to_string(words) + " words; a transfer moves 1 to 8192 words (the receive window's size)",
               ExchangeError::Count(words));
}

std::optional<DescriptionFault> check_sender(const Topology& topology, TransferList transfers,
                                             std::size_t index) {
  const std::uint16_t sender = transfers[index].sender;
  // The topology's own error becomes the cause, so the message says both what is wrong in the
  // description and which error kind it maps to.
  if (const auto physical = topology.physical(sender); !physical) {
    return fault(transfers, index, "sender",
                 "tile " + std::to_string(sender) + " is not on the board (" + std::to_string(topology.tile_count()) +
                     " tiles)",
                 physical.error());
  }
  return std::nullopt;
}

std::optional<DescriptionFault> check_receivers(const Topology& topology, TransferList transfers,
                                                std::size_t index) {
  const TransferRef& transfer = transfers[index];
  if (const auto why = explain_receiver_set(topology, transfer.sender, transfer.receivers)) {
    return fault(transfers, index, "receivers", describe(*why, "receivers"), ExchangeError::ReceiverSet());
  }
  return std::nullopt;
}

// The first and the last word of the range must both take the patch: the
// range then lies wholly in what the instruction field can address. `whose`
// names the receiver of an address of its own.
std::optional<DescriptionFault> check_range(TransferList transfers, std::size_t index, bool source,
                                            std::uint32_t first, const std::string& whose = {}) {
  const TransferRef& transfer = transfers[index];
  // Computed in 64 bits so that a range running past the 32-bit space is seen rather than wrapped:
  // 2 words from 0xFFFFFFFC end at 0x100000000.
  const std::uint64_t last = first + 4ull * (transfer.words - 1);
  // The row is built anew for each call and thrown away; only whether the patches succeed matters.
  ExchangeRow row = probe_row();
  const auto patch = [&](std::uint32_t address) {
    return source ? patch_sender_address(row, address) : patch_receiver_address(row, address);
  };
  const char* field = source ? "source" : "destination";
  if (auto first_patch = patch(first); !first_patch) {
    const char* why = source ? " is not a word address the send can carry (a multiple of 4 below 0x100000)"
                             : " is not a word of the receive window (a multiple of 4 from 0x50000 to 0x57FFC)";
    return fault(transfers, index, field, whose + hex(first) + why, first_patch.error());
  }
  // Clamped to the highest 32-bit word address, because a plain cast could wrap to a low address
  // that takes the patch. For a destination, 8192 words from 0x50000 end at 0x57FFC and pass,
  // while 2 words from 0x57FFC end at 0x58000 and are refused.
  const auto last_address = static_cast<std::uint32_t>(std::min<std::uint64_t>(last, 0xFFFFFFFCu));
  if (auto last_patch = patch(last_address); !last_patch || last > 0xFFFFFFFFu) {
    const char* why = source ? " runs past the 18-bit word space" : " runs past the end of the receive window";
    return fault(transfers, index, field,
                 whose + std::to_string(transfer.words) + " words from " + hex(first) + why + " (last word at " +
                     hex(last) + ")",
                 ExchangeError::Address(last_address));
  }
  return std::nullopt;
}

// One address for every receiver, or one of its own for each.
std::optional<DescriptionFault> check_destinations(TransferList transfers, std::size_t index) {
  const TransferRef& transfer = transfers[index];
  if (transfer.destinations.empty()) return check_range(transfers, index, false, transfer.destination);
  // The lengths must agree before the loop below, which indexes both lists with the same r. No
  // error kind is attached to this fault, so its message ends without a bracketed cause.
  if (transfer.destinations.size() != transfer.receivers.size()) {
    return fault(transfers, index, "destination",
                 std::to_string(transfer.destinations.size()) + " addresses for " +
                     std::to_string(transfer.receivers.size()) +
                     " receivers: a list gives one address per receiver, in receiver order");
  }
  for (std::size_t r = 0; r < transfer.receivers.size(); ++r) {
    // Each receiver's address is judged separately, so the message needs the tile number to tell
    // which one failed.
    const std::string whose = "receiver " + std::to_string(transfer.receivers[r]) + ": ";
    if (auto error = check_range(transfers, index, false, transfer.destinations[r], whose)) return error;
  }
  return std::nullopt;
}

// Looks only at whether the indices exist: with 3 transfers, 2 is accepted and 3 is refused.
// Cycles concern several transfers at once and are left to after_order.
std::optional<DescriptionFault> check_after(TransferList transfers, std::size_t index) {
  for (const std::size_t other : transfers[index].after) {
    if (other >= transfers.size()) {
      return fault(transfers, index, "after",
                   "names transfer " + std::to_string(other) + ", but the exchange has " +
                       std::to_string(transfers.size()) + " transfers");
    }
  }
  return std::nullopt;
}

}  // namespace

// Reports the first fault only, and the order of the checks matters. The word count comes before
// the address ranges computed from it, and the receivers are judged before the destinations that
// are matched to them.
std::optional<DescriptionFault> check_transfer(const Topology& topology, TransferList transfers,
                                               std::size_t index) {
  if (auto error = check_words(transfers, index)) return error;
  if (auto error = check_sender(topology, transfers, index)) return error;
  if (auto error = check_receivers(topology, transfers, index)) return error;
  if (auto error = check_range(transfers, index, true, transfers[index].source)) return error;
  if (auto error = check_destinations(transfers, index)) return error;
  return check_after(transfers, index);
}

std::string transfer_label(TransferList transfers, std::size_t index) {
  return "transfer " + std::to_string(index) + " (" + quoted(transfers[index].name) + ")";
}

// Builds the one message format all faults of a transfer share: label, field, text, then the cause
// in brackets. A transfer 2 named "a" with no words reads: transfer 2 ("a"): words: 0 words; and
// so on, ending in [Count(0)]. `other` is stored but does not enter the message.
DescriptionFault fault(TransferList transfers, std::size_t index, std::string_view field,
                       std::string_view text, std::optional<ExchangeError> cause, std::optional<std::size_t> other) {
  std::string message = transfer_label(transfers, index) + ": " + std::string(field) + ": " + std::string(text);
  if (cause) message += " [" + error_text(*cause) + "]";
  return {.transfer = index,
          .name = std::string(transfers[index].name),
          .field = std::string(field),
          .other = other,
          .cause = cause,
          .message = std::move(message)};
}

std::expected<std::vector<std::uint32_t>, DescriptionFault> check_and_order(const Topology& topology,
                                                                            TransferList transfers) {
  // Every transfer passes its own checks before the order is sought, so after_order meets only
  // `after` entries that name a transfer. Memory faults come last, once addresses, word counts and
  // order are known to hold.
  for (std::size_t index = 0; index < transfers.size(); ++index) {
    if (auto error = check_transfer(topology, transfers, index)) return std::unexpected(std::move(*error));
  }
  auto order = after_order(transfers);
  if (!order) return order;
  if (auto error = find_memory_fault(topology, transfers)) return std::unexpected(std::move(*error));
  return order;
}

// Each transfer's first fault, then a cycle through `after` (when every
// `after` names a transfer), then the memory faults of the transfers that
// passed their own checks: the first is `check_description`'s.
DescriptionFaults all_faults(const Topology& topology, TransferList transfers, std::size_t limit) {
  DescriptionFaults found;
  // Counts every fault but stores only the first `limit`: with limit 2 and 5 faults, 2 are kept
  // and the total is 5. It returns true past the limit too, so that the count can go on.
  const FaultSink add = [&](DescriptionFault fault) {
    if (found.faults.size() < limit) found.faults.push_back(std::move(fault));
    ++found.total;
    return true;
  };
  // Marks the transfers without a fault of their own; the memory search at the end is given these
  // marks.
  std::vector<bool> sound(transfers.size(), true);
  bool named = true;
  for (std::size_t index = 0; index < transfers.size(); ++index) {
    if (auto error = check_transfer(topology, transfers, index)) {
      sound[index] = false;
      add(std::move(*error));
    }
    // Tested apart from check_transfer, which stops at a transfer's first fault. A transfer with 0
    // words that also names a missing transfer reports only its words, yet its `after` must still
    // keep after_order from running.
    named = named && std::ranges::all_of(transfers[index].after, [&](std::size_t t) { return t < transfers.size(); });
  }
  if (named) {
    // Adds at most one fault, since after_order returns either an order or a single error.
    if (auto order = after_order(transfers); !order) add(std::move(order.error()));
  }
  find_memory_faults(topology, transfers, sound, add);
  return found;
}

// A shape fault concerns the table as a whole, so the transfer index is a plain 0, the name stays
// empty and the message carries no transfer label.
std::optional<DescriptionFault> table_shape_fault(const TransferTable& table) {
  auto why = documents::table_fault(table);
  if (!why) return std::nullopt;
  return DescriptionFault{.transfer = 0, .name = {}, .field = "table", .other = {}, .cause = {}, .message = *why};
}

}  // namespace velquor::checks

namespace velquor {

DescriptionFaults description_faults(const Topology& topology, std::span<const Transfer> transfers,
                                     std::size_t limit) {
  return checks::all_faults(topology, transfers, limit);
}

DescriptionFaults description_faults(const Topology& topology, const TransferTable& transfers, std::size_t limit) {
  // The shape is judged before the columns are read as transfers. A table that fails here yields
  // this one fault, and none of its transfers is checked.
  if (auto fault = checks::table_shape_fault(transfers)) return {.faults = {std::move(*fault)}, .total = 1};
  return checks::all_faults(topology, transfers, limit);
}

std::expected<void, DescriptionFault> check_description(const Topology& topology,
                                                        std::span<const Transfer> transfers) {
  // Only success or failure is wanted here, so the order that comes with success is dropped.
  auto order = checks::check_and_order(topology, transfers);
  if (!order) return std::unexpected(std::move(order.error()));
  return {};
}

std::expected<void, DescriptionFault> check_description(const Topology& topology, const TransferTable& transfers) {
  // As in description_faults, a shape fault ends the check before any transfer is looked at.
  if (auto fault = checks::table_shape_fault(transfers)) return std::unexpected(std::move(*fault));
  auto order = checks::check_and_order(topology, transfers);
  if (!order) return std::unexpected(std::move(order.error()));
  return {};
}

}  // namespace velquor
