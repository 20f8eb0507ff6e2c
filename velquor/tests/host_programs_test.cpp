/*
 * Checks the host wrappers and program assemblers word for word, together with the order in which
 * they refuse bad arguments. The wrappers take a finished operation, drop its closing return word,
 * and set the rest between a tile-dependent prefix and a fixed trailer that ends in a new return.
 * The assemblers give back instructions along with packet words. Tables of limits cover the edges,
 * and their rows with two bad arguments at once show which check runs first.
 */
#include <velquor/host_programs.hpp>

#include "support/expected.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <map>
#include <sstream>
#include <vector>

namespace {

using namespace velquor;
using Words = std::vector<std::uint32_t>;

// One HostPacket value covers bad tiles, alignment, ranges and empty transfers, while the Schedule
// errors differ in their text. A row with two bad arguments therefore shows the check order only
// when their errors differ.
const ExchangeError HOST_PACKET = ExchangeError::HostPacket();
const ExchangeError SEND_OPERAND = ExchangeError::Schedule("send instruction operand");
const ExchangeError TARGET_RETURN = ExchangeError::Schedule("host target operation return");
const ExchangeError LOCAL_RETURN = ExchangeError::Schedule("local host operation return");
const ExchangeError LOCAL_PREFIX = ExchangeError::Schedule("local host operation prefix");

// The host-to-tile program of physical tile 0 for 64 bytes at 0x50120.
const Words TARGET{0x19800010, 0x438080A6, 0x782A02D3, 0x41800000, 0x43A00000};

// ---------------------------------------------------------------------------
// Wrappers
// ---------------------------------------------------------------------------

TEST(HostWrappers, OperationMustEndWithTheReturnWord) {
  // An empty operation, one whose return word comes first instead of last, and one whose last word
  // is a single bit off the return word 0x43A00000.
  const Words malformed[] = {{}, {0x43A00000, 0x41800000}, {0x19800010, 0x438080A6, 0x43A00001}};
  for (const Words& operation : malformed) {
    SCOPED_TRACE(testing::Message() << operation.size() << " words");
    EXPECT_ERROR(wrap_host_operation(0, operation, 0x12345678), TARGET_RETURN);
    EXPECT_ERROR(wrap_host_xreq_operation(0, operation), TARGET_RETURN);
    EXPECT_ERROR(wrap_host_target_operation(0, operation), TARGET_RETURN);
    EXPECT_ERROR(wrap_combined_host_operation(0, operation, 0x50160), LOCAL_RETURN);
    // Reported even when the tile is out of range too.
    EXPECT_ERROR(wrap_host_target_operation(0x1000, operation), TARGET_RETURN);
    EXPECT_ERROR(wrap_combined_host_operation(0x1000, operation, 0x50164), LOCAL_RETURN);
  }
}

TEST(HostWrappers, PrefixBodyAndTrailer) {
  const Words return_only{0x43A00000};
  // The body is empty once its return is dropped, which leaves two prefix words, the caller's word
  // in third place, three trailer words and the return. Tile 5 gives 0x19800605 and tile 0xFFF
  // below gives 0x1980063D, so bit 1 of the tile number does not reach the prefix.
  EXPECT_EQ(wrap_host_operation(5, return_only, 0x12345678),
            (Words{0x19800605, 0x438080A0, 0x12345678, 0x41800007, 0x19800640, 0x438080A0, 0x43A00000}));
  EXPECT_EQ(wrap_host_target_operation(0xFFF, TARGET),
            (Words{0x1980063D, 0x438080A0, 0x41800007, 0x19800010, 0x438080A6, 0x782A02D3, 0x41800000, 0x41800007,
                   0x19800640, 0x438080A0, 0x43A00000}));
  EXPECT_ERROR(wrap_host_operation(0x1000, return_only, 0), HOST_PACKET);
  EXPECT_ERROR(wrap_host_xreq_operation(0x1000, return_only), HOST_PACKET);
  EXPECT_ERROR(wrap_host_target_operation(0x1000, TARGET), HOST_PACKET);
}

TEST(HostWrappers, CombinedSplicesTheRequestSendAfterTheSetUp) {
  // Three words is the shortest operation accepted: the send goes in after the first two, and the
  // return must follow. Here nothing is left between the send and the trailer.
  const Words three{0xAAAAAAAA, 0xBBBBBBBB, 0x43A00000};
  EXPECT_EQ(wrap_combined_host_operation(0, three, 0x50160),
            (Words{0x19800600, 0x438080A0, 0x4180000F, 0xAAAAAAAA, 0xBBBBBBBB, 0x782A02C3, 0x41800007, 0x19800640,
                   0x438080A0, 0x43A00000}));
  // The largest doubleword address the send reaches.
  const auto highest = wrap_combined_host_operation(0xFFF, TARGET, 0xFFFF8);
  ASSERT_OK(highest);
  ASSERT_EQ(highest->size(), TARGET.size() + 7);
  EXPECT_EQ((*highest)[0], 0x1980063Du);
  // A send holds the word count less one from bit 21 and the word address from bit 3. For 0xFFFF8
  // the word address is 0x3FFFE, so 0x78000003 + (1 << 21) + (0x3FFFE << 3) = 0x783FFFF3; 0x100000
  // would need a nineteenth address bit.
  EXPECT_EQ((*highest)[5], 0x783FFFF3u);
}

TEST(HostWrappers, CombinedErrorOrder) {
  // The prefix error covers both an operation with fewer than two words before its return and an
  // address that is not a multiple of 8. 0xFFFFFFF8 is aligned, so it gets as far as the send
  // encoder.
  const struct {
    Words operation;
    std::uint16_t tile;
    std::uint32_t address;
    ExchangeError error;
  } cases[] = {
      {{0x43A00000}, 0, 0x50160, LOCAL_PREFIX},
      {{0x19800010, 0x43A00000}, 0, 0x50160, LOCAL_PREFIX},
      {TARGET, 0, 0x50164, LOCAL_PREFIX},
      {TARGET, 0, 0x50161, LOCAL_PREFIX},
      // The prefix is checked before the tile, the tile before the send operand.
      {{0x43A00000}, 0x1000, 0x100000, LOCAL_PREFIX},
      {TARGET, 0x1000, 0x50164, LOCAL_PREFIX},
      {TARGET, 0x1000, 0x100000, HOST_PACKET},
      {TARGET, 0, 0x100000, SEND_OPERAND},
      {TARGET, 0, 0xFFFFFFF8, SEND_OPERAND},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.operation.size() << " words, tile " << c.tile << ", address " << c.address);
    EXPECT_ERROR(wrap_combined_host_operation(c.tile, c.operation, c.address), c.error);
  }
}

TEST(HostWrappers, LocalCompletionAppends) {
  Words instructions;
  append_local_host_completion(instructions);
  EXPECT_EQ(instructions, (Words{0x41800007, 0x19800640, 0x438080A0}));
  // Earlier words stay in place and no return word is added, so closing the sequence is left to
  // the caller. The three words are the ones the wrappers put before their own return.
  Words existing{1, 2};
  append_local_host_completion(existing);
  EXPECT_EQ(existing, (Words{1, 2, 0x41800007, 0x19800640, 0x438080A0}));
}

// ---------------------------------------------------------------------------
// Host request and command read
// ---------------------------------------------------------------------------

TEST(HostRequest, BitmapEdgesAndLimits) {
  const auto first = assemble_host_xreq_program(0, 0);
  ASSERT_OK(first);
  EXPECT_EQ(*first, (TileToHostProgram{{0x78200003, 0x43A00000}, {0x00000001, 0x00000000}}));

  // Word 0 holds positions 0 to 23 and word 1 the rest. Both tiles fit twice the row (tile >> 6)
  // plus bit 1 of the tile: 0x2C2 gives 2 * 11 + 1 = 23, and 0x6FF gives 2 * 27 + 1 = 55. By the
  // same sum 0x700 would be 56, one past the end.
  const struct {
    std::uint16_t target;
    std::uint32_t packet_address;
    std::expected<Words, ExchangeError> bitmap;
  } cases[] = {
      {0x2C2, 0x50120, Words{0x00800000, 0x00000000}},  // index 23, last of word 0
      {0x6FF, 0x50120, Words{0x00000000, 0x80000000}},  // index 55, the last
      {0x6FF, 0xFFFF8, Words{0x00000000, 0x80000000}},
      {0x700, 0x50120, std::unexpected(HOST_PACKET)},  // no position
      {0xFFF, 0x50120, std::unexpected(HOST_PACKET)},
      {0x1000, 0x50120, std::unexpected(HOST_PACKET)},
      {0x104, 0x50124, std::unexpected(HOST_PACKET)},
      {0x104, 0x100000, std::unexpected(SEND_OPERAND)},
      // Tile, alignment and position come before the send operand.
      {0x1000, 0x100000, std::unexpected(HOST_PACKET)},
      {0x104, 0x100004, std::unexpected(HOST_PACKET)},
      {0x700, 0x100000, std::unexpected(HOST_PACKET)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "target " << c.target << ", packet address " << c.packet_address);
    const auto program = assemble_host_xreq_program(c.target, c.packet_address);
    if (c.bitmap) {
      ASSERT_OK(program);
      EXPECT_EQ(program->packet_words, *c.bitmap);
    } else {
      EXPECT_ERROR(program, c.bitmap.error());
    }
  }
}

// Every tile that has a position gets exactly one bit, and the tiles that
// share a bit are exactly those with the same request-cleared bits (lane and
// row): 56 positions of 32 tiles each, none in bits 24 to 31 of word 0.
TEST(HostRequest, PositionsPartitionTheTilesByRowAndLane) {
  std::map<std::uint32_t, int> tiles_per_position;
  std::map<std::uint32_t, std::uint32_t> position_of_class;
  for (std::uint32_t tile = 0; tile < 0x700; ++tile) {
    const auto program = assemble_host_xreq_program(static_cast<std::uint16_t>(tile), 0);
    ASSERT_OK(program);
    const Words& bitmap = program->packet_words;
    ASSERT_EQ(bitmap.size(), 2u);
    ASSERT_EQ(std::popcount(bitmap[0]) + std::popcount(bitmap[1]), 1) << "tile " << tile;
    ASSERT_EQ(bitmap[0] & 0xFF000000u, 0u) << "tile " << tile;
    const std::uint32_t position = bitmap[0] != 0 ? static_cast<std::uint32_t>(std::countr_zero(bitmap[0]))
                                                  : 24 + static_cast<std::uint32_t>(std::countr_zero(bitmap[1]));
    ++tiles_per_position[position];
    // Masking out 0x3D leaves the row and bit 1 as the class. try_emplace keeps the position of
    // the first tile seen in a class, and later tiles must match it. Since 56 classes then cover
    // 56 distinct positions, no two classes can share one.
    const auto [entry, fresh] = position_of_class.try_emplace(tile & ~0x3Du, position);
    ASSERT_EQ(entry->second, position) << "tile " << tile;
  }
  EXPECT_EQ(tiles_per_position.size(), 56u);
  for (const auto& [position, count] : tiles_per_position) EXPECT_EQ(count, 32) << "position " << position;
  EXPECT_EQ(position_of_class.size(), 56u);
}

TEST(HostCommandRead, LimitsAndErrorOrder) {
  // The destination must lie from 0x50000 up to 0x54000, end excluded, and 0x50184 shows that word
  // alignment is not enough. The host offset has to be a multiple of 4 below 0x20000000.
  const struct {
    std::uint32_t packet_address, destination_address, host_offset;
    std::expected<void, ExchangeError> result;
  } cases[] = {
      {0x50164, 0x50180, 0x1000, std::unexpected(HOST_PACKET)},
      {0x50160, 0x50184, 0x1000, std::unexpected(HOST_PACKET)},
      {0x50160, 0x4FFE0, 0x1000, std::unexpected(HOST_PACKET)},
      {0x50160, 0x54000, 0x1000, std::unexpected(HOST_PACKET)},
      {0x50160, 0x50180, 0x1002, std::unexpected(HOST_PACKET)},
      {0x50160, 0x50180, 0x20000000, std::unexpected(HOST_PACKET)},
      // The request send at packet_address + 8 reaches 0x100000 first.
      {0xFFFF8, 0x50180, 0x1000, std::unexpected(SEND_OPERAND)},
      {0xFFFF0, 0x50180, 0x1000, {}},
      {0x100000, 0x50180, 0x1000, std::unexpected(SEND_OPERAND)},
      {0xFFFFFFF8, 0x50180, 0x1000, std::unexpected(SEND_OPERAND)},
      // Header errors come before the send operands.
      {0x100000, 0x50184, 0x1000, std::unexpected(HOST_PACKET)},
      {0xFFFFFFF8, 0x50180, 0x20000000, std::unexpected(HOST_PACKET)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "packet " << c.packet_address << ", destination " << c.destination_address
                                    << ", offset " << c.host_offset);
    const auto program = assemble_host_command_read_program(c.packet_address, c.destination_address, c.host_offset);
    if (c.result) {
      EXPECT_TRUE(program.has_value());
    } else {
      EXPECT_ERROR(program, c.result.error());
    }
  }

  const auto highest_packet = assemble_host_command_read_program(0xFFFF0, 0x50180, 0x1000);
  ASSERT_OK(highest_packet);
  EXPECT_EQ(highest_packet->instructions[5], 0x783FFFE3u);
  EXPECT_EQ(highest_packet->instructions[6], 0x783FFFF3u);

  const auto highest_offset = assemble_host_command_read_program(0x50160, 0x50180, 0x1FFFFFFC);
  ASSERT_OK(highest_offset);
  // The last word holds the host word offset from bit 4 and a length of one word below it:
  // 0x1FFFFFFC / 4 = 0x7FFFFFF, shifted to 0x7FFFFFF0, plus 1. An offset of 0x20000000 would spill
  // into bit 31, which the odd-tile headers further down set.
  EXPECT_EQ(highest_offset->packet_words, (Words{1, 0, 0xCC00020C, 0x7FFFFFF1}));

  const auto last_unit = assemble_host_command_read_program(0x50160, 0x53FE0, 0x1000);
  ASSERT_OK(last_unit);
  EXPECT_EQ(last_unit->instructions[13], 0x780A7FC3u);
  // The header counts the destination in 32-byte units from 0x50000: 0x3FE0 / 32 = 0x1FF, next to
  // a fixed 0x200, gives 0x3FF.
  EXPECT_EQ(last_unit->packet_words[2], 0xCC0003FFu);
}

// ---------------------------------------------------------------------------
// Host-to-tile target
// ---------------------------------------------------------------------------

TEST(HostToTileTarget, SingleShortAndTwoChunkStreams) {
  // The first instruction carries the transfer length in words, 8 / 4 = 2. The second packet word
  // packs host word offset 1 above length 2, giving 0x12.
  const auto single = assemble_host_to_tile_target_program(2, 0x50120, 4, 8, 0x50160);
  ASSERT_OK(single);
  EXPECT_EQ(*single, (TileToHostProgram{{0x19800002, 0x438080A6, 0x782A02C3, 0x41800000, 0x43A00000},
                                        {0xCC010209, 0x00000012}}));

  // 0x440 bytes split into 1024 and 64, each with its own header. These headers count in 64-byte
  // units, so the last packet word is offset 0x10 above length 1, or 0x101, and the full first
  // chunk of 16 units shows a length field of 0. The second header send, 0x70200003, has zeros
  // where the first holds its address.
  const auto two = assemble_host_to_tile_target_program(2, 0x50000, 0, 0x440, 0x50160);
  ASSERT_OK(two);
  EXPECT_EQ(*two, (TileToHostProgram{{0x19800110, 0x438080A6, 0x782A02C3, 0x70200003, 0x41800000, 0x43A00000},
                                     {0xE0010200, 0x00000000, 0xEC010220, 0x00000101}}));
}

TEST(HostToTileTarget, ErrorOrder) {
  const struct {
    std::uint16_t tile;
    std::uint32_t bytes, packet_address;
    std::expected<void, ExchangeError> result;
  } cases[] = {
      {2, 0, 0x50160, std::unexpected(HOST_PACKET)},
      {2, 0x40, 0x50164, std::unexpected(HOST_PACKET)},
      {2, 0x40, 0x100000, std::unexpected(SEND_OPERAND)},
      {2, 0x40, 0xFFFF8, {}},
      // Planning first, then alignment, then the send operand.
      {2, 0, 0x100000, std::unexpected(HOST_PACKET)},
      {0x1000, 0x40, 0x100000, std::unexpected(HOST_PACKET)},
      {2, 0x40, 0x100004, std::unexpected(HOST_PACKET)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "tile " << c.tile << ", " << c.bytes << " bytes, packet " << c.packet_address);
    const auto program = assemble_host_to_tile_target_program(c.tile, 0x50120, 0x40, c.bytes, c.packet_address);
    if (c.result) {
      EXPECT_TRUE(program.has_value());
    } else {
      EXPECT_ERROR(program, c.result.error());
    }
  }
}

// ---------------------------------------------------------------------------
// Tile-to-host target
// ---------------------------------------------------------------------------

TEST(TileToHostTarget, ShortChunksAndOddTile) {
  // The 72 bytes go out as 8 words and then 10. The headers give host word offset 9 with length 8
  // (0x98) and offset 17 with length 10 (0x11A). Each header is sent just before its data, from
  // addresses 8 bytes apart, and the closing command header follows from 0x50170 after a delay.
  const auto short_chunks = assemble_tile_to_host_target_program(2, 0x50004, 0x24, 0x48, 0x50160, 0x501A0);
  ASSERT_OK(short_chunks);
  EXPECT_EQ(*short_chunks,
            (TileToHostProgram{{0x19800001, 0x438080A6, 0x782A02C3, 0x78EA000B, 0x782A02D3, 0x792A004B, 0x40A00001,
                                0x782A02E3, 0x41800000, 0x43A00000},
                               {0x80010000, 0x00000098, 0x80010000, 0x0000011A, 0xCC01020D, 0x00000000}}));

  // An odd tile shows in bit 15 of a header's first word and bit 31 of its second; the command
  // headers for tiles 2 and 3 differ in nothing else.
  const auto odd = assemble_tile_to_host_target_program(3, 0x50120, 0x40, 0x40, 0x50160, 0x501A0);
  ASSERT_OK(odd);
  EXPECT_EQ(*odd, (TileToHostProgram{
                      {0x19800001, 0x438080A6, 0x782A02C3, 0x79EA0243, 0x40A00001, 0x782A02D3, 0x41800000, 0x43A00000},
                      {0xA0018000, 0x80000011, 0xCC01820D, 0x80000000}}));
}

TEST(TileToHostTarget, LimitsAndErrorOrder) {
  // The closing header address is computed before the encoders run. From 0xFFFFFFF0 it is
  // 0xFFFFFFF8, which still fits 32 bits and fails later as a send operand; from 0xFFFFFFF8 the
  // sum would wrap to 0, and the packet error comes back instead.
  const struct {
    std::uint32_t tile_address, bytes, packet_address, command_address;
    std::expected<void, ExchangeError> result;
  } cases[] = {
      {0xFFFFC, 0x40, 0x50160, 0x501A0, {}},
      {0x100000, 0x40, 0x50160, 0x501A0, std::unexpected(SEND_OPERAND)},
      {0x50120, 0x40, 0x50164, 0x501A0, std::unexpected(HOST_PACKET)},
      {0x50120, 0x40, 0x100000, 0x501A0, std::unexpected(SEND_OPERAND)},
      // The closing header of one chunk sits 8 bytes on: 0xFFFFFFF8 has no room.
      {0x50120, 0x40, 0xFFFFFFF0, 0x501A0, std::unexpected(SEND_OPERAND)},
      {0x50120, 0x40, 0xFFFFFFF8, 0x501A0, std::unexpected(HOST_PACKET)},
      {0x50120, 0x40, 0x50160, 0x501A4, std::unexpected(HOST_PACKET)},
      {0x50120, 0x40, 0x50160, 0x54000, std::unexpected(HOST_PACKET)},
      // Planning, then the layout, then the closing header, then the encoders.
      {0x50120, 0, 0x100000, 0x54000, std::unexpected(HOST_PACKET)},
      {0x50122, 0x40, 0x100000, 0x501A0, std::unexpected(HOST_PACKET)},
      {0x50120, 0x40, 0x100004, 0x501A0, std::unexpected(HOST_PACKET)},
      {0x100000, 0x40, 0x50160, 0x54000, std::unexpected(HOST_PACKET)},
      {0x50120, 0x40, 0xFFFFFFF0, 0x54000, std::unexpected(HOST_PACKET)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "address " << c.tile_address << ", " << c.bytes << " bytes, packet "
                                    << c.packet_address << ", command " << c.command_address);
    const auto program =
        assemble_tile_to_host_target_program(2, c.tile_address, 0x40, c.bytes, c.packet_address, c.command_address);
    if (c.result) {
      EXPECT_TRUE(program.has_value());
    } else {
      EXPECT_ERROR(program, c.result.error());
    }
  }
  const auto highest = assemble_tile_to_host_target_program(2, 0xFFFFC, 0x40, 0x40, 0x50160, 0x501A0);
  ASSERT_OK(highest);
  EXPECT_EQ(highest->instructions[3], 0x79FFFFFBu);
}

TEST(TileToHostInstructions, ChunksAreCheckedBeforeAnyEncoding) {
  const HostTransferChunk good{0x50000, 0, 64, {}};
  // The third field of a chunk is its byte count, which must be a nonzero multiple of 4. The
  // largest send carries 64 words, so 256 bytes encode, while 260 pass the chunk check and fail in
  // the encoder.
  const struct {
    std::vector<HostTransferChunk> chunks;
    std::uint32_t packet_address, close_address;
    std::expected<void, ExchangeError> result;
  } cases[] = {
      {{}, 0x50160, 0x50168, std::unexpected(HOST_PACKET)},
      {{good}, 0x50164, 0x50168, std::unexpected(HOST_PACKET)},
      {{good, {0x50040, 64, 0, {}}}, 0x50160, 0x50170, std::unexpected(HOST_PACKET)},
      {{good, {0x50040, 64, 2, {}}}, 0x50160, 0x50170, std::unexpected(HOST_PACKET)},
      {{good, {0x50040, 64, 6, {}}}, 0x50160, 0x50170, std::unexpected(HOST_PACKET)},
      {{good, {0x50042, 64, 8, {}}}, 0x50160, 0x50170, std::unexpected(HOST_PACKET)},
      // A bad chunk is found before a send that would not encode.
      {{{0x50000, 0, 2, {}}}, 0x100000, 0x100008, std::unexpected(HOST_PACKET)},
      {{good, {0x50040, 64, 2, {}}}, 0x50160, 0x100000, std::unexpected(HOST_PACKET)},
      // Larger chunks than a send carries reach the encoder.
      {{{0x50000, 0, 260, {}}}, 0x50160, 0x50168, std::unexpected(SEND_OPERAND)},
      {{{0x50000, 0, 256, {}}}, 0x50160, 0x50168, {}},
      {{{0x50000, 0, 4, {}}}, 0x50160, 0x50168, {}},
      // The second header address reaches 0x100000.
      {{good, good}, 0xFFFF8, 0x50168, std::unexpected(SEND_OPERAND)},
      {{good}, 0xFFFF8, 0x50168, {}},
      {{good}, 0x50160, 0x100000, std::unexpected(SEND_OPERAND)},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(testing::Message() << "case " << i);
    const auto& c = cases[i];
    const auto instructions = tile_to_host_target_instructions(c.chunks, c.packet_address, c.close_address);
    if (c.result) {
      ASSERT_OK(instructions);
      // Two set-up words come first, each chunk adds a header send and a data send, and the delay,
      // the closing send, 0x41800000 and the return make the last four.
      EXPECT_EQ(instructions->size(), 2 * c.chunks.size() + 6);
    } else {
      EXPECT_ERROR(instructions, c.result.error());
    }
  }
  const std::array one{HostTransferChunk{0x50000, 0, 4, {}}};
  EXPECT_EQ(tile_to_host_target_instructions(one, 0x50160, 0x50168),
            (Words{0x19800001, 0x438080A6, 0x782A02C3, 0x780A0003, 0x40A00001, 0x782A02D3, 0x41800000, 0x43A00000}));
}

TEST(HostPrograms, DebugText) {
  std::ostringstream out;
  out << TileToHostProgram{{1, 4294967295}, {}};
  // Words print as unsigned decimals, and an empty list still prints its brackets.
  EXPECT_EQ(out.str(), "TileToHostProgram { instructions: [1, 4294967295], packet_words: [] }");
}

}  // namespace
