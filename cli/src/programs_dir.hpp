#pragma once

// Programs for a loader: one file per tile (`tile-0003.bin`, named by logical
// tile), its words as raw little-endian 32-bit words, the bytes a loader
// copies into the tile's memory; and `index.json`, naming each file with its
// logical and physical tile and word count, and the horizon.

#include <velquor/exchange.hpp>

#include <expected>
#include <span>
#include <string>

namespace velquor::cli {

/// Writes `programs` into `directory` (created when missing). Error: what
/// could not be written.
[[nodiscard]] std::expected<void, std::string> write_programs_dir(const std::string& directory,
                                                                  std::span<const TileProgram> programs,
                                                                  std::uint32_t horizon);

/// Reads a directory `write_programs_dir` wrote. Error: what is missing or
/// does not agree with the index.
[[nodiscard]] std::expected<ProgramsDocument, std::string> read_programs_dir(const std::string& directory);

}  // namespace velquor::cli
