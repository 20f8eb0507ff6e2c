/*
 * Turns a bare host operation into a program a tile can run from start to finish. The wrappers cut
 * the operation's final return, put a mux selection and an entry sync in front, and add a
 * completion and a new return behind. Requesting and target tiles differ in their entry sync; the
 * combined form serves a tile that does both jobs and slips the request send into the target's own
 * operation.
 */
#include <velquor/host_programs.hpp>

#include "words.hpp"

namespace velquor {
namespace {

using namespace detail;

// Words that the combined wrapper keeps ahead of the request send: the target
// program's own set-up of special register 0xA6.
constexpr std::size_t TARGET_SETUP_WORDS = 2;
// Tile prefix (3 words) and trailer (completion and return, 4 words).
constexpr std::size_t PREFIX_WORDS = 3;
constexpr std::size_t TRAILER_WORDS = 4;

// The emptiness test comes first because back() on an empty span is undefined.
bool ends_with_return(std::span<const std::uint32_t> operation) noexcept {
  return !operation.empty() && operation.back() == ROW_RETURN_INSTRUCTION;
}

void append_tile_prefix(std::vector<std::uint32_t>& instructions, std::uint32_t mux, std::uint32_t entry_sync) {
  append_special_load(instructions, MUX_SPECIAL, mux);
  instructions.push_back(entry_sync);
}

void append_trailer(std::vector<std::uint32_t>& instructions) {
  append_local_host_completion(instructions);
  instructions.push_back(ROW_RETURN_INSTRUCTION);
}

}  // namespace

// Syncs before selecting the on-chip mux, so the tile leaves its host mux after the sync. The
// command-read assembler uses this same sequence.
void append_local_host_completion(std::vector<std::uint32_t>& instructions) {
  instructions.push_back(SYNC_ALL_INSTRUCTION);
  append_special_load(instructions, MUX_SPECIAL, ON_CHIP_MUX);
}

// Builds prefix, body and trailer in that order. A 5-word operation has a 4-word body and becomes
// 3 + 4 + 4 = 11 words.
std::expected<std::vector<std::uint32_t>, ExchangeError> wrap_host_operation(std::uint16_t physical_tile,
                                                                             std::span<const std::uint32_t> operation,
                                                                             std::uint32_t entry_sync) {
  if (!ends_with_return(operation)) {
    return std::unexpected(ExchangeError::Schedule("host target operation return"));
  }
  // Left in place, the old return would end the program before the completion.
  const auto body = operation.first(operation.size() - 1);
  const auto mux = host_mux_for_tile(physical_tile);
  if (!mux) return std::unexpected(mux.error());

  std::vector<std::uint32_t> program;
  program.reserve(PREFIX_WORDS + body.size() + TRAILER_WORDS);
  append_tile_prefix(program, *mux, entry_sync);
  program.insert(program.end(), body.begin(), body.end());
  append_trailer(program);
  return program;
}

std::expected<std::vector<std::uint32_t>, ExchangeError> wrap_host_xreq_operation(
    std::uint16_t physical_tile, std::span<const std::uint32_t> operation) {
  return wrap_host_operation(physical_tile, operation, SYNC_HOST_INSTRUCTION);
}

std::expected<std::vector<std::uint32_t>, ExchangeError> wrap_host_target_operation(
    std::uint16_t physical_tile, std::span<const std::uint32_t> operation) {
  return wrap_host_operation(physical_tile, operation, SYNC_ALL_INSTRUCTION);
}

// Emits prefix, the operation's two set-up words, the request send, the remaining body, then the
// trailer. A 5-word operation becomes 3 + 2 + 1 + 2 + 4 = 12 words.
std::expected<std::vector<std::uint32_t>, ExchangeError> wrap_combined_host_operation(
    std::uint16_t physical_tile, std::span<const std::uint32_t> operation, std::uint32_t xreq_packet_address) {
  if (!ends_with_return(operation)) {
    return std::unexpected(ExchangeError::Schedule("local host operation return"));
  }
  const auto body = operation.first(operation.size() - 1);
  // Checks that two words exist to be kept ahead of the request, not what they are; the operation
  // has to begin with its special load.
  if (body.size() < TARGET_SETUP_WORDS || xreq_packet_address % PACKET_ALIGNMENT != 0) {
    return std::unexpected(ExchangeError::Schedule("local host operation prefix"));
  }
  const auto mux = host_mux_for_tile(physical_tile);
  if (!mux) return std::unexpected(mux.error());
  const auto request = send_two_words(xreq_packet_address);
  if (!request) return std::unexpected(request.error());

  std::vector<std::uint32_t> program;
  program.reserve(PREFIX_WORDS + body.size() + 1 + TRAILER_WORDS);
  append_tile_prefix(program, *mux, SYNC_HOST_INSTRUCTION);
  const auto setup = body.first(TARGET_SETUP_WORDS);
  const auto rest = body.subspan(TARGET_SETUP_WORDS);
  program.insert(program.end(), setup.begin(), setup.end());
  // The request goes out before the target's first header send, which opens the rest of the body.
  program.push_back(*request);
  program.insert(program.end(), rest.begin(), rest.end());
  append_trailer(program);
  return program;
}

}  // namespace velquor
