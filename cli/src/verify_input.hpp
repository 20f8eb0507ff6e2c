#pragma once

// The input of `velquor verify`: a JSON document of whole programs
// (`{"programs": [...]}`) or of rows (the `"rows"` of the documents that
// `p2p` and `multicast --format json` print).

#include <velquor/exchange.hpp>
#include <velquor/verifying.hpp>

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace velquor::cli {

/// Programs read from a document, and how the verifier is to read them.
struct ProgramsInput {
  ProgramForm form = ProgramForm::Whole;
  std::vector<TileProgram> programs;
};

/// Reads `{"programs": [{"logical_tile": N, "physical_tile": N, "words": [...]}, ...]}`
/// (whole programs) or `{"rows": [...]}` of the same entries (rows);
/// `physical_tile` is optional (absent or null) and other keys are ignored. Tiles are JSON
/// integers or numbers in strings (decimal or `0x` hex); words are JSON
/// integers or strings of hex digits with or without `0x`. Error: one line
/// naming the entry and key at fault.
[[nodiscard]] std::expected<ProgramsInput, std::string> read_programs_document(std::string_view text);

}  // namespace velquor::cli
