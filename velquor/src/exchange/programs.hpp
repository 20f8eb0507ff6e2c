#pragma once

// Reads lists of tile programs: the programs document's and the composed
// document's.

#include "where.hpp"

#include "json/reader.hpp"

#include <velquor/exchange.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velquor::documents {

class ProgramListReader {
 public:
  explicit ProgramListReader(json::Reader& in) : in_(in) {}

  /// Reads the array of programs under key `list` into `programs`.
  bool read_list(std::string_view list, std::vector<TileProgram>& programs);
  /// Refuses with `message` at `offset`, unless a fault is already held.
  bool fail(std::string message, std::size_t offset);
  /// The fault, or the reader's syntax error; none when neither happened.
  [[nodiscard]] std::optional<DocumentError> error() const;

 private:
  bool read_entry(std::string_view list, std::size_t index, TileProgram& program);
  bool read_words(const Where& where, std::vector<std::uint32_t>& words);

  json::Reader& in_;
  std::optional<DocumentError> error_;
};

}  // namespace velquor::documents
