#pragma once

// The pieces a transfer is cut into: one planned multicast carries at most
// 4148 words, so a longer transfer goes as consecutive pieces, both
// addresses advancing. The composer cuts by this, and the composed document
// written from a flat schedule cuts alike.

#include "transfer_list.hpp"

#include <velquor/exchange.hpp>
#include <velquor/planning.hpp>

#include <algorithm>
#include <cstdint>

namespace velquor::documents {

/// Calls `visit(words, source, destination)` for each piece of a checked
/// transfer: consecutive cuts of at most 4148 words, both addresses advancing
/// (the destination is the first receiver's).
template <class Visit>
void for_each_cut(const TransferRef& transfer, Visit visit) {
  for (std::uint32_t done = 0; done < transfer.words; done += MAX_TRANSFER_WORDS) {
    visit(std::min(MAX_TRANSFER_WORDS, transfer.words - done), transfer.source + 4 * done,
          receiver_destination(transfer, 0) + 4 * done);
  }
}

}  // namespace velquor::documents
