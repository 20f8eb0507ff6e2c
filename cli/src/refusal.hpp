#pragma once

// A refused description, as a compiler reports a file's errors: every fault
// one judgement finds, each on its line and named by its file, up to a
// limit, then how many more there are.

#include <velquor/exchange.hpp>
#include <velquor/planning.hpp>

#include <ostream>
#include <span>
#include <string>
#include <string_view>

namespace velquor::cli {

/// Writes the faults of `transfers`, read from `file`, to `err`: `error:
/// FILE: FAULT` for each of the first `DESCRIPTION_FAULTS_SHOWN`, then
/// `error: FILE: and N more faults`. When the judgement finds none (an
/// exchange that does not end within 2^32 cycles), `message` alone.
void write_refusal(std::ostream& err, const std::string& file, const Topology& topology,
                   const TransferTable& transfers, std::string_view message);

/// `write_refusal` of records.
void write_refusal(std::ostream& err, const std::string& file, const Topology& topology,
                   std::span<const Transfer> transfers, std::string_view message);

}  // namespace velquor::cli
