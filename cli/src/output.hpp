#pragma once

// The two forms of a result: a readable listing, and a JSON document whose
// keys come in a fixed order and whose words are numbers.

#include "execute.hpp"

#include <nlohmann/json.hpp>

#include <ostream>

namespace velquor::cli {

/// Writes the readable listing of `result`.
void write_text(std::ostream& out, const Result& result);

/// Writes the JSON document of `result` on one line, without its end. A
/// disassembly is written word by word, so that a long one is never held
/// whole in memory.
void write_json(std::ostream& out, const Result& result);

/// Serialises a document on one line; text that is not valid UTF-8 is replaced.
[[nodiscard]] std::string dump_line(const nlohmann::ordered_json& document);

}  // namespace velquor::cli
