// Fuzz target: the readers of the documents. The input's bytes are read as a
// description, a composed document and a programs document, and their kind
// is told. No reader may crash or read out of bounds; a refusal must say
// where (a line and column inside the text, or a transfer or key); what is
// read must write back to a document that reads back to the same records.

#include "check.hpp"

#include <velquor/exchange.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using namespace velquor;

// A place is a line and column inside the text, or none at all (0, 0).
bool place_inside(std::string_view text, std::size_t line, std::size_t column) {
  if (line == 0) return column == 0;
  const auto lines = static_cast<std::size_t>(std::ranges::count(text, '\n')) + 1;
  return line <= lines && column >= 1 && column <= text.size() + 1;
}

void check_description(std::string_view text) {
  const auto transfers = read_exchange(text);
  if (!transfers) {
    const DescriptionError& error = transfers.error();
    FUZZ_CHECK(!error.message.empty());
    FUZZ_CHECK(place_inside(text, error.line, error.column));
    FUZZ_CHECK(!error.transfer || error.message.starts_with("transfer " + std::to_string(*error.transfer)));
    FUZZ_CHECK(error.key.empty() || error.message.find(", key \"") != std::string::npos);
    return;
  }
  const auto again = read_exchange(write_exchange(*transfers));
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(*again == *transfers);
}

void check_composed(std::string_view text) {
  const auto composed = read_composed_json(text);
  if (!composed) {
    FUZZ_CHECK(!composed.error().message.empty());
    FUZZ_CHECK(place_inside(text, composed.error().line, composed.error().column));
    return;
  }
  const std::string written = write_composed_json(*composed);
  const auto again = read_composed_json(written);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(write_composed_json(*again) == written);
  FUZZ_CHECK(again->programs == composed->programs);
}

void check_programs(std::string_view text) {
  const auto programs = read_programs_json(text);
  if (!programs) {
    FUZZ_CHECK(!programs.error().message.empty());
    FUZZ_CHECK(place_inside(text, programs.error().line, programs.error().column));
    return;
  }
  // Whole programs written in a composed document read back the same.
  ComposedExchange holder;
  holder.programs = programs->programs;
  const auto again = read_programs_json(write_composed_json(holder));
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(again->programs == programs->programs);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  check_description(text);
  check_composed(text);
  check_programs(text);
  const auto kind = document_kind(text);
  FUZZ_CHECK(kind.has_value() || !kind.error().message.empty());
  return 0;
}
