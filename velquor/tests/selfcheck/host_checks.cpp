/*
 * Checks the path from a host transfer request to tile instructions. A planner splits a byte range
 * into chunks, each chunk becomes a two-word packet header, and an assembler returns instructions
 * together with the packet words they send. Wrappers then surround such a program with the words
 * that select a host mux. Tests read addresses and lengths back out of the send words and also pin
 * whole programs, so a mismatch can be traced to a field.
 */
#include "checks.hpp"

#include "../support/expected.hpp"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <vector>

namespace tests {

using namespace velquor;
using Words = std::vector<std::uint32_t>;

namespace {

bool is_send(std::uint32_t word) { return (word & LONG_OPCODE_MASK) == SEND_OPCODE; }

// Keeps the sends in program order, which the callers rely on when they index header, payload and
// closing sends by position.
Words sends_of(const Words& instructions) {
  Words sends;
  std::copy_if(instructions.begin(), instructions.end(), std::back_inserter(sends), is_send);
  return sends;
}

bool holds(const Words& words, std::uint32_t word) { return std::ranges::find(words, word) != words.end(); }

// Appends the header's two words as a program stores them.
void append_header(Words& words, const std::expected<HostPacketHeader, ExchangeError>& header) {
  ASSERT_OK(header);
  const auto pair = host_packet_words(*header);
  words.insert(words.end(), pair.begin(), pair.end());
}

}  // namespace

void host_packets_match_recovered_sdk_vectors() {
  EXPECT_EQ(tile_to_host_packet(0, 0x40, 0x40), (HostPacketHeader{0xA0000000, 0x00000011}));
  EXPECT_EQ(host_to_tile_packet(0, 0x50120, 0x40, 0x40), (HostPacketHeader{0xEC000209, 0x00000011}));
  EXPECT_EQ(zero_byte_read_packet(2, 0x50180), (HostPacketHeader{0xCC01020C, 0x00000000}));
  // The tile number starts at bit 15 of word0: 0x581 << 15 is 0x02C08000, which joins 0xA0000000.
  // The vectors for the odd tiles 0x581 and 0x3F also have the top bit of word1 set.
  EXPECT_EQ(tile_to_host_packet(0x581, 0x40, 0x40), (HostPacketHeader{0xA2C08000, 0x80000011}));
}

void host_packets_validate_both_size_classes() {
  // The size class sets the unit used in word1, 4 bytes for Short and 64 for Long, with the length
  // in the low four bits and the offset above them. Offset 4 with 4 bytes and offset 0x40 with 64
  // bytes therefore both give 0x11 and are told apart by word0. A full 1024 bytes is 16 units,
  // which leaves the length bits at 0, as in 0x100.
  EXPECT_EQ(host_packet_size(4, 4), HostPacketSize::Short);
  EXPECT_EQ(tile_to_host_packet(0, 4, 4), (HostPacketHeader{0x80000000, 0x00000011}));
  EXPECT_EQ(host_packet_size(0x400, 1024), HostPacketSize::Long);
  EXPECT_EQ(tile_to_host_packet(0, 0x400, 1024), (HostPacketHeader{0xA0000000, 0x00000100}));

  const auto rejected = ExchangeError::HostPacket();
  EXPECT_ERROR(tile_to_host_packet(0, 2, 4), rejected);
  EXPECT_ERROR(tile_to_host_packet(0, 0, 0), rejected);
  EXPECT_ERROR(tile_to_host_packet(0, 0, 1028), rejected);
  // The header counts tile addresses in 32-byte steps, 0x50000 being 0x200 and 0x50120 being
  // 0x209, so 0x50124 falls between two steps and 0x54000 would be step 0x400. Tile 0x1000 shifted
  // by 15 would land on bit 27, one of the two stream end bits.
  EXPECT_ERROR(host_to_tile_packet(0, 0x50124, 0x40, 64), rejected);
  EXPECT_ERROR(host_to_tile_packet(0, 0x54000, 0x40, 64), rejected);
  EXPECT_ERROR(tile_to_host_packet(0x1000, 0, 4), rejected);
}

void host_mux_uses_the_physical_tile_row_endpoint() {
  // The result is 0x600 plus the low six bits of the tile with bit 1 cleared: tile 0x246 has
  // column 6, which becomes 4, while column 0x34 of tile 0x74 has that bit clear already.
  EXPECT_EQ(host_mux_for_tile(0x74), 0x634u);
  EXPECT_EQ(host_mux_for_tile(0x246), 0x604u);
  EXPECT_EQ(host_mux_for_tile(0x495), 0x615u);
}

void host_transfer_planner_covers_unaligned_and_large_ranges() {
  const auto check_coverage = [](const std::vector<HostTransferChunk>& plan, std::uint32_t bytes) {
    std::uint32_t total = 0;
    for (std::size_t i = 0; i < plan.size(); ++i) {
      const HostTransferChunk& chunk = plan[i];
      total += chunk.bytes;
      EXPECT_LE(chunk.bytes, 1024u);
      // Compares the pages of the first and the last byte, hence the - 1: a chunk that ends
      // exactly on a page boundary must pass.
      EXPECT_EQ(chunk.host_offset / HOST_PAGE_BYTES, (chunk.host_offset + chunk.bytes - 1) / HOST_PAGE_BYTES)
          << "chunk " << i << " crosses a host page";
      if (i + 1 < plan.size()) {
        EXPECT_EQ(chunk.tile_address + chunk.bytes, plan[i + 1].tile_address) << "gap after chunk " << i;
        EXPECT_EQ(chunk.host_offset + chunk.bytes, plan[i + 1].host_offset) << "gap after chunk " << i;
      }
    }
    EXPECT_EQ(total, bytes);
  };
  const auto lengths = [](const std::vector<HostTransferChunk>& plan) {
    Words result;
    for (const HostTransferChunk& chunk : plan) result.push_back(chunk.bytes);
    return result;
  };

  const auto unaligned = plan_tile_to_host(2, 0x60004, 4, 0x898);
  ASSERT_OK(unaligned);
  ASSERT_FALSE(unaligned->empty());
  EXPECT_EQ(unaligned->front().host_offset, 4u);
  check_coverage(*unaligned, 0x898);
  // 0x898 is 2200 bytes: 67 pieces of 32 make 2144, and the remaining 56 go out whole, not as 32
  // and 24.
  Words unaligned_lengths(67, 32);
  unaligned_lengths.push_back(56);
  EXPECT_EQ(lengths(*unaligned), unaligned_lengths);

  const auto large = plan_tile_to_host(0, 0x60000, 0x40, 0x1000);
  ASSERT_OK(large);
  check_coverage(*large, 0x1000);
  // Fifteen pieces of 256 from offset 0x40 end at 0xF40. The next one stops at the page boundary
  // 0x1000 after 192 bytes and leaves 64 for the page after.
  Words large_lengths(15, 256);
  large_lengths.push_back(192);
  large_lengths.push_back(64);
  EXPECT_EQ(lengths(*large), large_lengths);
  EXPECT_EQ(large->at(15).host_offset + large->at(15).bytes, 0x1000u);

  const auto short_tail = plan_host_to_tile(0x581, 0x50000, 4, 0x64);
  ASSERT_OK(short_tail);
  // Pieces of 32 keep the next tile address on the header's 32-byte grid, and the last 36 bytes
  // have no follower to misplace. A start at 0x50004 is off that grid, hence the error below.
  EXPECT_EQ(lengths(*short_tail), (Words{32, 32, 36}));
  EXPECT_EQ(short_tail->back().tile_address + 36, 0x50064u);

  EXPECT_ERROR(plan_host_to_tile(0, 0x50004, 0, 4), ExchangeError::HostPacket());
}

void host_command_read_encoder_preserves_recovered_packet_and_addresses() {
  const auto program = assemble_host_command_read_program(0x50160, 0x50180, 0x1000);
  ASSERT_OK(program);
  // The second header asks for one 4-byte unit at host offset 0x1000: 0x400 units shifted by 4,
  // plus a length of 1, is 0x4001. Its tile address 0x50180 is step 0x20C, the same place the send
  // at index 13 reads from.
  EXPECT_EQ(program->packet_words, (Words{0x00000001, 0x00000000, 0xCC00020C, 0x00004001}));
  ASSERT_EQ(program->instructions.size(), 15u);
  EXPECT_EQ(send_address(program->instructions[5]), 0x50160u);
  EXPECT_EQ(send_address(program->instructions[6]), 0x50168u);
  EXPECT_EQ(send_address(program->instructions[13]), 0x50180u);
  EXPECT_EQ(program->instructions,
            (Words{0x19800600, 0x438080A0, 0x4180000F, 0x19800001, 0x438080A6, 0x782A02C3, 0x782A02D3, 0x41800000,
                   0x41800007, 0x19800640, 0x438080A0, 0x41800003, 0x40A00048, 0x780A0303, 0x43A00000}));
}

void host_to_tile_target_preserves_packet_and_request_addresses() {
  const auto program = assemble_host_to_tile_target_program(2, 0x50120, 0x40, 0x40, 0x50160);
  ASSERT_OK(program);
  const auto header = host_to_tile_packet(2, 0x50120, 0x40, 0x40);
  ASSERT_OK(header);
  const auto header_words = host_packet_words(*header);
  EXPECT_EQ(program->packet_words, Words(header_words.begin(), header_words.end()));

  const Words& instructions = program->instructions;
  const Words sends = sends_of(instructions);
  ASSERT_EQ(sends.size(), 1u);
  EXPECT_EQ(send_address(sends[0]), 0x50160u);
  ASSERT_GE(instructions.size(), 2u);
  EXPECT_EQ(instructions[instructions.size() - 2], 0x41800000u);
  EXPECT_FALSE(holds(instructions, SYNC_ALL_INSTRUCTION));
  EXPECT_FALSE(holds(instructions, SYNC_HOST_INSTRUCTION));
  EXPECT_EQ(instructions, (Words{0x19800010, 0x438080A6, 0x782A02C3, 0x41800000, 0x43A00000}));
}

void groups_multi_packet_host_to_tile_as_one_stream_copy() {
  const auto plan = plan_host_to_tile(0x3F, 0x50000, 0x40, 0x1000);
  ASSERT_OK(plan);
  Words lengths;
  for (const HostTransferChunk& chunk : *plan) lengths.push_back(chunk.bytes);
  // From offset 0x40, three full chunks end at 0xC40 and 0x3C0 more bytes reach the page boundary
  // at 0x1000, so the last 0x40 need a fifth header.
  EXPECT_EQ(lengths, (Words{0x400, 0x400, 0x400, 0x3C0, 0x40}));

  const auto program = assemble_host_to_tile_target_program(0x3F, 0x50000, 0x40, 0x1000, 0x54000);
  ASSERT_OK(program);
  const Words& packet_words = program->packet_words;
  ASSERT_EQ(packet_words.size(), 2 * plan->size());
  // Headers before the final one must leave the stream end bits clear. Writing the bound as i + 1
  // < size also avoids the wrap that size - 1 would give for an empty plan.
  for (std::size_t i = 0; i + 1 < plan->size(); ++i) {
    EXPECT_EQ(packet_words[2 * i] & HOST_TO_TILE_STREAM_END_BITS, 0u) << "header " << i;
  }
  EXPECT_EQ(packet_words[packet_words.size() - 2] & 0x0C000000u, 0x0C000000u);
  const auto send_offs = std::ranges::count_if(program->instructions,
                                               [](std::uint32_t word) { return (word & 0xF8000000u) == 0x70000000u; });
  // One send and four send_off words move two words each, which covers the ten header words of
  // five chunks.
  EXPECT_EQ(send_offs, 4);

  EXPECT_EQ(program->instructions, (Words{0x19800400, 0x438080A6, 0x782A8003, 0x70200003, 0x70200003, 0x70200003,
                                          0x70200003, 0x41800000, 0x43A00000}));
  EXPECT_EQ(packet_words, (Words{0xE01F8200, 0x80000010, 0xE01F8220, 0x80000110, 0xE01F8240, 0x80000210, 0xE01F8260,
                                 0x8000031F, 0xEC1F827E, 0x80000401}));
}

void tile_to_host_target_preserves_packet_and_payload_addresses() {
  const auto program = assemble_tile_to_host_target_program(2, 0x50120, 0x40, 0x40, 0x50160, 0x501A0);
  ASSERT_OK(program);
  const auto header = tile_to_host_packet(2, 0x40, 0x40);
  ASSERT_OK(header);
  const auto header_words = host_packet_words(*header);
  ASSERT_EQ(program->packet_words.size(), 4u);
  EXPECT_EQ(program->packet_words[0], header_words[0]);
  EXPECT_EQ(program->packet_words[1], header_words[1]);

  const Words& instructions = program->instructions;
  const Words sends = sends_of(instructions);
  ASSERT_EQ(sends.size(), 3u);
  EXPECT_EQ(send_address(sends[0]), 0x50160u);
  EXPECT_EQ(send_address(sends[1]), 0x50120u);
  // The closing header sits right after the 8 bytes of the transfer header. It is a zero-byte read
  // aimed at 0x501A0, which is passed as a separate argument.
  EXPECT_EQ(send_address(sends[2]), 0x50168u);
  EXPECT_EQ(instruction_advance(sends[1]), 0x10u);
  const auto payload = std::ranges::find(instructions, sends[1]);
  ASSERT_LT(payload + 2, instructions.end());
  EXPECT_EQ(payload[1], delay(1));
  EXPECT_EQ(payload[2], sends[2]);

  EXPECT_EQ(instructions,
            (Words{0x19800001, 0x438080A6, 0x782A02C3, 0x79EA0243, 0x40A00001, 0x782A02D3, 0x41800000, 0x43A00000}));
  EXPECT_EQ(program->packet_words, (Words{0xA0010000, 0x00000011, 0xCC01020D, 0x00000000}));
}

void tile_to_host_target_has_no_controller_xreq_or_sync_wrapper() {
  const auto program = assemble_tile_to_host_target_program(2, 0x50120, 0x40, 0x40, 0x50160, 0x501A0);
  ASSERT_OK(program);
  const Words& instructions = program->instructions;
  ASSERT_GE(instructions.size(), 2u);
  EXPECT_EQ(instructions[0], setzi_m(8, 1));
  EXPECT_EQ(instructions[instructions.size() - 2], 0x41800000u);
  EXPECT_EQ(instructions.back(), ROW_RETURN_INSTRUCTION);
  EXPECT_FALSE(holds(instructions, SYNC_HOST_INSTRUCTION));
  EXPECT_FALSE(holds(instructions, SYNC_ALL_INSTRUCTION));
  // Header, payload and closing header; no request send.
  EXPECT_EQ(sends_of(instructions).size(), 3u);
}

void groups_multi_packet_tile_to_host_payloads() {
  const auto plan = plan_tile_to_host(2, 0x52000, 0x40, 0x800);
  ASSERT_OK(plan);
  ASSERT_EQ(plan->size(), 8u);
  for (const HostTransferChunk& chunk : *plan) EXPECT_EQ(chunk.bytes, TILE_TO_HOST_MAX_BYTES);

  const auto program = assemble_tile_to_host_target_program(2, 0x52000, 0x40, 0x800, 0x50160, 0x501A0);
  ASSERT_OK(program);
  EXPECT_EQ(program->packet_words.size(), 18u);
  ASSERT_FALSE(program->instructions.empty());
  EXPECT_EQ(program->instructions[0], setzi_m(8, 1));
  const Words sends = sends_of(program->instructions);
  ASSERT_EQ(sends.size(), 17u);
  // Headers and payloads alternate, so payload sends have odd indices; the last index, 16, is the
  // closing header.
  for (std::size_t i = 1; i < sends.size(); i += 2) {
    EXPECT_EQ(instruction_advance(sends[i]), TILE_TO_HOST_MAX_BYTES / 4) << "payload send " << i / 2;
  }

  Words instructions{0x19800001, 0x438080A6};
  Words packet_words;
  for (std::uint32_t i = 0; i < 8; ++i) {
    const auto header_send = encode_send(1, 3, (0x50160 + 8 * i) / 4);
    // The field holds words minus one, so 63 sends the 64 words of a 256-byte chunk.
    const auto payload_send = encode_send(63, 3, (0x52000 + 256 * i) / 4);
    ASSERT_OK(header_send);
    ASSERT_OK(payload_send);
    instructions.push_back(*header_send);
    instructions.push_back(*payload_send);
    append_header(packet_words, tile_to_host_packet(2, 0x40 + 256 * i, 256));
  }
  // Eight headers of 8 bytes from 0x50160 end at 0x501A0, so the closing header is sent from
  // there. The zero-byte read names the same address because the test passes it as the last
  // argument; with another chunk count the two would differ.
  const auto close_send = encode_send(1, 3, 0x501A0 / 4);
  ASSERT_OK(close_send);
  instructions.insert(instructions.end(), {0x40A00001, *close_send, 0x41800000, 0x43A00000});
  append_header(packet_words, zero_byte_read_packet(2, 0x501A0));
  EXPECT_EQ(program->instructions, instructions);
  EXPECT_EQ(program->packet_words, packet_words);
}

void target_operations_match_sdk_logical_tile_100_oracle() {
  const Topology topology = Topology::quarn();
  EXPECT_EQ(topology.physical(100), std::uint16_t{0x104});
  const auto hierarchy = host_hierarchy(0x104);
  ASSERT_OK(hierarchy);
  EXPECT_EQ(hierarchy->xreq_physical_tile, std::uint16_t{4});
  EXPECT_EQ(hierarchy->target_physical_tile, std::uint16_t{0x104});
  const auto other = host_hierarchy(0x1F);
  ASSERT_OK(other);
  EXPECT_EQ(other->xreq_physical_tile, std::uint16_t{29});

  // Host request programs and their bitmaps.
  const auto xreq = assemble_host_xreq_program(0x104, 0x50120);
  ASSERT_OK(xreq);
  EXPECT_EQ(xreq->instructions, (Words{0x782A0243, 0x43A00000}));
  EXPECT_EQ(xreq->packet_words, (Words{0x00000100, 0x00000000}));
  // In these vectors a target sets bit 2 * row plus bit 1 of its column, and row 12 starts again
  // at bit 0 of the second word. Target 0x51 is row 1, column 17, so bit 2, or 4. Target 0x5BF is
  // row 22, column 63: 2 * 10 + 1 = 21, which is 0x00200000.
  const struct {
    std::uint16_t target;
    Words bitmap;
  } bitmaps[] = {
      {0x01F, {0x00000002, 0x00000000}},
      {0x051, {0x00000004, 0x00000000}},
      {0x300, {0x00000000, 0x00000001}},
      {0x5BF, {0x00000000, 0x00200000}},
  };
  for (const auto& c : bitmaps) {
    const auto program = assemble_host_xreq_program(c.target, 0x50120);
    ASSERT_OK(program);
    EXPECT_EQ(program->packet_words, c.bitmap) << "target " << c.target;
  }
  // The wrapper drops the program's own return word and puts one at the very end. Left inside, it
  // would branch away before the closing words run.
  const auto xreq_wrapped = wrap_host_xreq_operation(hierarchy->xreq_physical_tile, xreq->instructions);
  ASSERT_OK(xreq_wrapped);
  EXPECT_EQ(*xreq_wrapped,
            (Words{0x19800604, 0x438080A0, 0x4180000F, 0x782A0243, 0x41800007, 0x19800640, 0x438080A0, 0x43A00000}));

  // Tile-to-host target, wrapped alone.
  const auto to_host = assemble_tile_to_host_target_program(0x104, 0x50120, 0x40, 0x40, 0x50160, 0x50180);
  ASSERT_OK(to_host);
  EXPECT_EQ(to_host->instructions,
            (Words{0x19800001, 0x438080A6, 0x782A02C3, 0x79EA0243, 0x40A00001, 0x782A02D3, 0x41800000, 0x43A00000}));
  EXPECT_EQ(to_host->packet_words, (Words{0xA0820000, 0x00000011, 0xCC82020C, 0x00000000}));
  const auto target_wrapped = wrap_host_target_operation(0x104, to_host->instructions);
  ASSERT_OK(target_wrapped);
  EXPECT_EQ(*target_wrapped,
            (Words{0x19800604, 0x438080A0, 0x41800007, 0x19800001, 0x438080A6, 0x782A02C3, 0x79EA0243, 0x40A00001,
                   0x782A02D3, 0x41800000, 0x41800007, 0x19800640, 0x438080A0, 0x43A00000}));

  // Host-to-tile targets.
  const auto to_tile = assemble_host_to_tile_target_program(0x104, 0x50120, 0x40, 0x40, 0x50170);
  ASSERT_OK(to_tile);
  EXPECT_EQ(to_tile->instructions, (Words{0x19800010, 0x438080A6, 0x782A02E3, 0x41800000, 0x43A00000}));
  EXPECT_EQ(to_tile->packet_words, (Words{0xEC820209, 0x00000011}));
  const auto tile0 = assemble_host_to_tile_target_program(0, 0x50120, 0x40, 0x40, 0x50168);
  ASSERT_OK(tile0);
  EXPECT_EQ(tile0->instructions, (Words{0x19800010, 0x438080A6, 0x782A02D3, 0x41800000, 0x43A00000}));
  EXPECT_EQ(tile0->packet_words, (Words{0xEC000209, 0x00000011}));

  // Combined with the request send, on tile 0 and on tile 9.
  const Words combined_tail{0x438080A0, 0x4180000F, 0x19800010, 0x438080A6, 0x782A02C3, 0x782A02D3,
                            0x41800000, 0x41800007, 0x19800640, 0x438080A0, 0x43A00000};
  for (const std::uint16_t tile : {std::uint16_t{0}, std::uint16_t{9}}) {
    // The request send from 0x50160 goes in front of the program's own send. It covers two words,
    // or 8 bytes, so the header that tile0 sends from 0x50168 follows it directly in memory.
    const auto combined = wrap_combined_host_operation(tile, tile0->instructions, 0x50160);
    ASSERT_OK(combined);
    ASSERT_EQ(combined->size(), 12u);
    EXPECT_EQ(send_address((*combined)[5]), 0x50160u);
    Words expected{0x19800600u + std::uint32_t{tile}};
    expected.insert(expected.end(), combined_tail.begin(), combined_tail.end());
    EXPECT_EQ(*combined, expected) << "tile " << tile;
  }
}

}  // namespace tests
