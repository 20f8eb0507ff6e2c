#pragma once

// The quick road through a description: most descriptions are written by
// programs in one plain form (keys in quotes, unsigned decimal numbers,
// names without escapes), and this reader takes that form byte by byte,
// with no pull reader between, at the speed memory gives. At the first byte
// outside the form (anything the full reader would refuse, or merely read
// more slowly: an escape, a number in a string, a repeated key) it gives up,
// and the full reader reads the description again from the start, so every
// error is the full reader's, with its line, column, key and transfer.

#include "names.hpp"

#include <velquor/exchange.hpp>

#include <string_view>
#include <vector>

namespace velquor::documents {

/// Reads `text` when it is in the plain form into an empty `table`, with
/// the names of the transfers' `after` (the table's own `after` is left to
/// the caller, who resolves them); false when it is not (the table is then
/// to be thrown away). `progress`, when set, is told the bytes read now and
/// then.
bool read_plain_description(std::string_view text, const ReadOptions& options, TransferTable& table,
                            std::vector<AfterName>& after);

}  // namespace velquor::documents
