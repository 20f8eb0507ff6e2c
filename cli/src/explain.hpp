#pragma once

// What the tool says after a library error's debug text: which argument of
// the request failed and what is allowed, in the words of the library's
// explanations where it has them.

#include "request.hpp"

#include <velquor/velquor.hpp>

#include <string>

namespace velquor::cli {

/// The words that follow `error`'s debug text for `request`, naming
/// arguments as `spelling` does; empty when there is nothing to add.
[[nodiscard]] std::string explain_error(const Request& request, const ExchangeError& error, const Topology& topology,
                                        Spelling spelling);

}  // namespace velquor::cli
