/*
 * Assembles the instruction words a tile runs to exchange data with the host, along with the
 * packet words those instructions send. An assembler checks its inputs, encodes the sends, then
 * returns both lists in one TileToHostProgram. The two lists are tied by address: the sends read
 * from packet_address onwards, so packet_words has to sit there in tile memory, in list order.
 * Target and request programs end in a return that the wrappers strip and replace with a
 * completion. The command-read program instead carries its own mux set-up and completion.
 */
#include <velquor/host_programs.hpp>

#include "words.hpp"

#include <algorithm>
#include <ostream>
#include <utility>

namespace velquor {
namespace {

using namespace detail;

// Word 0 of the request bitmap holds positions 0 to 23 in its low bits,
// word 1 positions 24 to 55.
constexpr std::uint32_t BITMAP_WORD0_POSITIONS = 24;

// The command-read program runs on physical tile 0, whose host mux is 0x600
// and whose request bitmap is position 0.
constexpr std::uint16_t COMMAND_TILE = 0;
constexpr std::uint32_t COMMAND_TILE_MUX = 0x600;
// One word, which host_packet_size classes as a short packet, so the host offset has to be a
// multiple of 4.
constexpr std::uint32_t COMMAND_BYTES = 4;
// After the completion the command word is in tile memory; the program waits
// 0x48 + 1 cycles before sending it on.
constexpr std::uint32_t COMMAND_FORWARD_DELAY = 0x48;
// Two special loads (4), two syncs, two packet sends, the completion (3), row entry, delay,
// forward send and return add up to 15.
constexpr std::size_t COMMAND_READ_WORDS = 15;

// Between the last payload and the closing header a tile-to-host program
// waits 1 + 1 cycles.
constexpr std::uint32_t CLOSE_DELAY = 1;
// A chunk of a tile-to-host program sends its header, then its payload.
constexpr std::size_t SENDS_PER_CHUNK = 2;
// Also the stride between records in a packet area: 2 words x 4 bytes = 8 bytes.
constexpr std::size_t HEADER_WORDS = 2;

// Puts the separator before each word but the first, so an empty list prints as [] and {1, 0} as
// [1, 0].
void write_words(std::ostream& out, const std::vector<std::uint32_t>& words) {
  out << '[';
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i != 0) out << ", ";
    out << words[i];
  }
  out << ']';
}

// The return has to be the very last word: the wrappers refuse an operation that ends in anything
// else, and cut exactly one word off its end.
void append_program_end(std::vector<std::uint32_t>& instructions) {
  instructions.push_back(HOST_EXCHANGE_SYNC_INSTRUCTION);
  instructions.push_back(ROW_RETURN_INSTRUCTION);
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const TileToHostProgram& program) {
  out << "TileToHostProgram { instructions: ";
  write_words(out, program.instructions);
  out << ", packet_words: ";
  write_words(out, program.packet_words);
  return out << " }";
}

// Builds the request that names one target tile: a two-word bitmap with a single bit set, and a
// program that sends it and returns. Tile 66 is row 1 with lane bit 1, so its index is 2 x 1 + 1 =
// 3 and the words are {8, 0}. Tile 768 is row 12, lane 0: index 24, words {0, 1}.
std::expected<TileToHostProgram, ExchangeError> assemble_host_xreq_program(std::uint16_t target_physical_tile,
                                                                           std::uint32_t packet_address) {
  if (auto valid = validate_host_tile(target_physical_tile); !valid) return std::unexpected(valid.error());
  if (packet_area_misaligned(packet_address)) return std::unexpected(ExchangeError::HostPacket());
  const std::uint32_t index = request_bitmap_index(target_physical_tile);
  // Tiles from row 28 on have no position; no other tile's bit may stand in for them.
  if (index >= REQUEST_POSITIONS) return std::unexpected(ExchangeError::HostPacket());
  const auto send = send_two_words(packet_address);
  if (!send) return std::unexpected(send.error());

  TileToHostProgram program;
  // No mux or sync here; wrap_host_xreq_operation puts those around the send.
  program.instructions = {*send, ROW_RETURN_INSTRUCTION};
  // The range check above keeps both shifts below 32: index 23 is the top bit used in word 0, and
  // index 55 becomes bit 31 of word 1.
  program.packet_words = index < BITMAP_WORD0_POSITIONS
                             ? std::vector<std::uint32_t>{std::uint32_t{1} << index, 0}
                             : std::vector<std::uint32_t>{0, std::uint32_t{1} << (index - BITMAP_WORD0_POSITIONS)};
  return program;
}

// Builds a complete program that requests one word from the host, waits for it to land at
// destination_address, then sends that word on. The destination has to lie in the host-to-tile
// exchange window on a 32-byte unit, since host_to_tile_packet rejects other addresses.
std::expected<TileToHostProgram, ExchangeError> assemble_host_command_read_program(std::uint32_t packet_address,
                                                                                   std::uint32_t destination_address,
                                                                                   std::uint32_t host_offset) {
  if (packet_area_misaligned(packet_address)) return std::unexpected(ExchangeError::HostPacket());
  const auto request = host_to_tile_packet(COMMAND_TILE, destination_address, host_offset, COMMAND_BYTES);
  if (!request) return std::unexpected(request.error());
  // The bitmap send fails first from 0x100000, so the header's address,
  // 8 bytes on, cannot wrap.
  const auto bitmap_send = send_two_words(packet_address);
  if (!bitmap_send) return std::unexpected(bitmap_send.error());
  // The request header lies directly behind the two bitmap words, matching the order of
  // packet_words below.
  const auto request_send = send_two_words(packet_address + HEADER_WORDS * WORD_BYTES);
  if (!request_send) return std::unexpected(request_send.error());
  // A send counts words minus one, so 0 sends one word. The address operand is in words: 0x50000
  // becomes 0x14000.
  const auto forward_send = encode_send(0, HOST_DIRECTION, destination_address / WORD_BYTES);
  if (!forward_send) return std::unexpected(forward_send.error());

  TileToHostProgram program;
  auto& instructions = program.instructions;
  instructions.reserve(COMMAND_READ_WORDS);
  // The order of these words is the protocol: select the host mux, sync, announce one word, send
  // bitmap and request, then sync on the exchange.
  append_special_load(instructions, MUX_SPECIAL, COMMAND_TILE_MUX);
  instructions.push_back(SYNC_HOST_INSTRUCTION);
  append_special_load(instructions, HOST_WORDS_SPECIAL, 1);
  instructions.push_back(*bitmap_send);
  instructions.push_back(*request_send);
  instructions.push_back(HOST_EXCHANGE_SYNC_INSTRUCTION);
  // The completion switches the mux back to the on-chip exchange, so the forward send below runs
  // after the host exchange is over.
  append_local_host_completion(instructions);
  instructions.push_back(ROW_ENTRY_INSTRUCTION);
  instructions.push_back(delay(COMMAND_FORWARD_DELAY));
  instructions.push_back(*forward_send);
  instructions.push_back(ROW_RETURN_INSTRUCTION);
  // Bitmap first, with bit 0 set for position 0, then the request header 8 bytes on, where
  // request_send reads it.
  program.packet_words = {1, 0, request->word0, request->word1};
  return program;
}

// Builds the target side of a host-to-tile stream. The tile sends one header per planned chunk,
// and the host's data arrives without any payload send in the program. The header words are
// patched so that just the final one ends the stream.
std::expected<TileToHostProgram, ExchangeError> assemble_host_to_tile_target_program(std::uint16_t physical_tile,
                                                                                     std::uint32_t tile_address,
                                                                                     std::uint32_t host_offset,
                                                                                     std::uint32_t bytes,
                                                                                     std::uint32_t packet_address) {
  // The later size() - 1 and back() rely on a successful plan holding at least one chunk.
  const auto chunks = plan_host_to_tile(physical_tile, tile_address, host_offset, bytes);
  if (!chunks) return std::unexpected(chunks.error());
  if (packet_area_misaligned(packet_address)) return std::unexpected(ExchangeError::HostPacket());
  const auto first_header = send_two_words(packet_address);
  if (!first_header) return std::unexpected(first_header.error());

  TileToHostProgram program;
  auto& instructions = program.instructions;
  // Two words of special load, one send per chunk, then sync and return: chunks + 4. A single
  // chunk gives 5 words.
  instructions.reserve(chunks->size() + 4);
  // A successful plan stays inside the 16 KiB window, so the word count fits
  // the 20-bit immediate.
  append_special_load(instructions, HOST_WORDS_SPECIAL, bytes / WORD_BYTES);
  // This send alone carries the packet address; the sends after it have offset 0, so the headers
  // must be contiguous in memory.
  instructions.push_back(*first_header);
  // The stream's further headers follow the first back to back.
  instructions.insert(instructions.end(), chunks->size() - 1, send_off(TWO_WORDS, HOST_DIRECTION, 0));
  append_program_end(instructions);

  auto& packet_words = program.packet_words;
  packet_words.reserve(HEADER_WORDS * chunks->size());
  for (const HostTransferChunk& chunk : *chunks) {
    // Compares addresses, not contents, so the loop variable has to stay a reference; a copy would
    // never match the last element.
    const bool last = &chunk == &chunks->back();
    // The planned headers come with the stream-end bits 26 and 27 set. Left in an earlier header,
    // they would mark the end before the last chunk: a short kind 0xCC000200 therefore becomes
    // 0xC0000200.
    packet_words.push_back(last ? chunk.header.word0 : chunk.header.word0 & ~HOST_TO_TILE_STREAM_END_BITS);
    packet_words.push_back(chunk.header.word1);
  }
  return program;
}

// Turns planned chunks into sends, reading the chunks' sizes and tile addresses but not their
// header words. Headers are expected 8 bytes apart from packet_address, so two chunks at 0x1000
// use 0x1000 and 0x1008. close_address is taken as given; the assembler below passes the slot
// after the last header, here 0x1010.
std::expected<std::vector<std::uint32_t>, ExchangeError> tile_to_host_target_instructions(
    std::span<const HostTransferChunk> chunks, std::uint32_t packet_address, std::uint32_t close_address) {
  // Emptiness needs its own test because all_of holds for an empty range.
  if (chunks.empty() || packet_area_misaligned(packet_address) || !std::ranges::all_of(chunks, sendable_chunk)) {
    return std::unexpected(ExchangeError::HostPacket());
  }
  std::vector<std::uint32_t> instructions;
  // Two words of special load, two sends per chunk, then delay, close, sync and return: 2 x chunks
  // + 6.
  instructions.reserve(SENDS_PER_CHUNK * chunks.size() + 6);
  append_special_load(instructions, HOST_WORDS_SPECIAL, 1);
  // The header addresses grow by 8 per chunk; the first past 0x3FFFF words
  // fails to encode, long before a 32-bit sum could wrap.
  std::uint32_t header_address = packet_address;
  for (const HostTransferChunk& chunk : chunks) {
    const auto header = send_two_words(header_address);
    if (!header) return std::unexpected(header.error());
    // The count is words minus one: 64 bytes give 15. sendable_chunk has ruled out fewer than 4
    // bytes, so the subtraction cannot wrap below zero.
    const auto payload = encode_send(chunk.bytes / WORD_BYTES - 1, HOST_DIRECTION, chunk.tile_address / WORD_BYTES);
    if (!payload) return std::unexpected(payload.error());
    // Header and payload stay adjacent, as the header describes the data sent right after it.
    instructions.push_back(*header);
    instructions.push_back(*payload);
    header_address += HEADER_WORDS * WORD_BYTES;
  }
  const auto close = send_two_words(close_address);
  if (!close) return std::unexpected(close.error());
  instructions.push_back(delay(CLOSE_DELAY));
  instructions.push_back(*close);
  append_program_end(instructions);
  return instructions;
}

// Builds the target side of a tile-to-host transfer: chunk headers with their payloads, then a
// zero-byte read that closes the program. command_address supplies that read's tile address, so it
// must be a 32-byte unit of the exchange window although no data is requested.
std::expected<TileToHostProgram, ExchangeError> assemble_tile_to_host_target_program(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset, std::uint32_t bytes,
    std::uint32_t packet_address, std::uint32_t command_address) {
  const auto chunks = plan_tile_to_host(physical_tile, tile_address, host_offset, bytes);
  if (!chunks) return std::unexpected(chunks.error());
  if (packet_area_misaligned(packet_address)) return std::unexpected(ExchangeError::HostPacket());
  // The slot just after the chunk headers, packet_address + 8 x chunks, is where the closing words
  // pushed last will lie.
  const auto close_address = close_header_address(packet_address, chunks->size());
  if (!close_address) return std::unexpected(ExchangeError::HostPacket());
  const auto close = zero_byte_read_packet(physical_tile, command_address);
  if (!close) return std::unexpected(close.error());
  auto instructions = tile_to_host_target_instructions(*chunks, packet_address, *close_address);
  if (!instructions) return std::unexpected(instructions.error());

  TileToHostProgram program;
  program.instructions = std::move(*instructions);
  auto& packet_words = program.packet_words;
  // One header per chunk plus the closing one.
  packet_words.reserve(HEADER_WORDS * (chunks->size() + 1));
  for (const HostTransferChunk& chunk : *chunks) {
    packet_words.push_back(chunk.header.word0);
    packet_words.push_back(chunk.header.word1);
  }
  // The closing header has to be appended last; the close send reads it at the address computed
  // above.
  packet_words.push_back(close->word0);
  packet_words.push_back(close->word1);
  return program;
}

}  // namespace velquor
