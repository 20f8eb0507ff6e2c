/*
 * Turns a JSON document into a list of TileProgram values and their form, stopping at the first
 * entry that does not fit. read_programs_document bounds the nesting, parses the text, picks the
 * list and gives each element to read_entry, which has read_tile and read_word convert the
 * numbers. Each layer puts its own position in front of the error from below, so a bad word is
 * reported as `rows[0], key "words", word 0: ...`. A failure returns no partial list.
 */
#include "verify_input.hpp"

#include "input.hpp"
#include "numbers.hpp"

#include <nlohmann/json.hpp>

#include <charconv>
#include <limits>

namespace velquor::cli {
namespace {

using json = nlohmann::json;

// Deeper documents are no program lists; refusing them keeps the parse shallow.
constexpr std::size_t MAX_DEPTH = 64;

// The JSON library parses non-negative integers as unsigned, so -1 and 1.5 miss the first branch
// and are named in the last message. The range is checked before the cast, which would otherwise
// turn 65536 into tile 0.
std::expected<std::uint16_t, std::string> read_tile(const json& value) {
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number <= std::numeric_limits<std::uint16_t>::max()) return static_cast<std::uint16_t>(number);
    return std::unexpected(concat({value.dump(), " does not fit 16 bits"}));
  }
  if (value.is_string()) return parse_u16(value.get_ref<const std::string&>());
  return std::unexpected(
      concat({"expected a tile number, got ", value.is_number() ? value.dump() : value.type_name()}));
}

// A word: a JSON integer, or hex digits with or without 0x.
std::expected<std::uint32_t, std::string> read_word(const json& value) {
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number <= std::numeric_limits<std::uint32_t>::max()) return static_cast<std::uint32_t>(number);
    return std::unexpected(concat({value.dump(), " does not fit 32 bits"}));
  }
  if (!value.is_string()) {
    return std::unexpected(concat({"expected a word, got ", value.is_number() ? value.dump() : value.type_name()}));
  }
  std::string_view digits = value.get_ref<const std::string&>();
  // The prefix is optional, so the strings "0x10" and "10" both mean 16, whereas the JSON number
  // 10 means ten.
  if (digits.size() >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits.remove_prefix(2);
  std::uint32_t word = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), word, 16);
  // from_chars stops quietly at the first character it cannot use, so "12g" is caught only by
  // comparing `end`. A bare "0x" leaves no digits, and the length limit also refuses "000000001",
  // whose value would fit.
  if (digits.empty() || digits.size() > 8 || error != std::errc{} || end != digits.data() + digits.size()) {
    return std::unexpected(
        concat({quote_text(value.get_ref<const std::string&>()), " is not a word (up to 8 hex digits)"}));
  }
  return word;
}

std::expected<TileProgram, std::string> read_entry(const json& entry) {
  if (!entry.is_object()) return std::unexpected(concat({"expected an object, got ", entry.type_name()}));
  TileProgram program;
  // Unlike physical_tile, a null here is an error, because read_tile takes only numbers and
  // strings.
  const auto tile = entry.find("logical_tile");
  if (tile == entry.end()) return std::unexpected("key \"logical_tile\" is missing");
  auto logical = read_tile(*tile);
  if (!logical) return std::unexpected(concat({"key \"logical_tile\": ", logical.error()}));
  program.logical_tile = *logical;
  // A null physical tile is one not given (the composer writes it so).
  if (const auto physical = entry.find("physical_tile"); physical != entry.end() && !physical->is_null()) {
    auto number = read_tile(*physical);
    if (!number) return std::unexpected(concat({"key \"physical_tile\": ", number.error()}));
    program.physical_tile = *number;
  }
  const auto words = entry.find("words");
  // An empty array passes and gives a program without words.
  if (words == entry.end() || !words->is_array()) return std::unexpected("key \"words\": expected an array of words");
  program.words.reserve(words->size());
  for (std::size_t i = 0; i < words->size(); ++i) {
    auto word = read_word((*words)[i]);
    if (!word) return std::unexpected(concat({"key \"words\", word ", std::to_string(i), ": ", word.error()}));
    program.words.push_back(*word);
  }
  return program;
}

}  // namespace

std::expected<ProgramsInput, std::string> read_programs_document(std::string_view text) {
  if (json_nesting_depth(text) > MAX_DEPTH)
    return std::unexpected(concat({"the document nests deeper than ", std::to_string(MAX_DEPTH), " levels"}));
  json document;
  try {
    document = json::parse(text);
  } catch (const json::exception& error) {
    return std::unexpected(concat({"the input is not JSON: ", error.what()}));
  }
  if (!document.is_object()) return std::unexpected("the input is not a JSON object");
  ProgramsInput input;
  // `programs` wins when both keys are present. If it is there but no array, that is an error and
  // `rows` is not tried.
  auto list = document.find("programs");
  std::string_view key = "programs";
  if (list == document.end()) {
    list = document.find("rows");
    key = "rows";
    input.form = ProgramForm::Rows;
  }
  if (list == document.end() || !list->is_array()) {
    return std::unexpected("the input needs \"programs\" (whole programs) or \"rows\" (rows), an array");
  }
  input.programs.reserve(list->size());
  for (std::size_t i = 0; i < list->size(); ++i) {
    auto program = read_entry((*list)[i]);
    if (!program) return std::unexpected(concat({key, "[", std::to_string(i), "], ", program.error()}));
    input.programs.push_back(std::move(*program));
  }
  return input;
}

}  // namespace velquor::cli
