/*
 * Tests how host transfers are cut into packets and how packet headers are packed. The first tests
 * fix the building blocks: size class, address and length word, route bits and window limits. The
 * later ones run the planners, which walk a transfer chunk by chunk and ask a header builder for
 * each chunk, so a limit in a builder also ends a plan. Tables give exact lengths and headers,
 * while the sweep and the comparison with the shared loop check rules that hold for each
 * successful plan. Refused arguments are expected to give the HostPacket error.
 */
#include <velquor/host_packets.hpp>

#include "support/expected.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <sstream>
#include <vector>

namespace {

using namespace velquor;
using Lengths = std::vector<std::uint32_t>;

const ExchangeError HOST_PACKET = ExchangeError::HostPacket();

// Short packets carry 4 to 60 bytes in words from a word-aligned offset, long ones 64 to 1024
// bytes in 64-byte units from a multiple of 64. There is no fallback between them: 64 bytes at
// offset 4 are refused. The range of the address plays no part here, so 0xFFFFFFC0 with 1024 bytes
// is still long.
TEST(HostPacketSize, ClassifiesByLengthAndAlignment) {
  const struct {
    std::uint32_t host_offset, bytes;
    // No value means that the call must fail with HostPacket.
    std::optional<HostPacketSize> size;
  } cases[] = {
      {0, 4, HostPacketSize::Short},
      {4, 60, HostPacketSize::Short},
      {64, 60, HostPacketSize::Short},
      {0, 64, HostPacketSize::Long},
      {0xFFFFFFC0, 1024, HostPacketSize::Long},
      {0, 0, std::nullopt},
      {0, 2, std::nullopt},
      {2, 4, std::nullopt},
      {0, 61, std::nullopt},
      {0, 62, std::nullopt},
      {4, 64, std::nullopt},
      {32, 64, std::nullopt},
      {0, 96, std::nullopt},
      {0, 1088, std::nullopt},
      {0, 1028, std::nullopt},
      {0, 0xFFFFFFC0, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "offset " << c.host_offset << ", " << c.bytes << " bytes");
    if (c.size) {
      EXPECT_EQ(host_packet_size(c.host_offset, c.bytes), *c.size);
    } else {
      EXPECT_ERROR(host_packet_size(c.host_offset, c.bytes), HOST_PACKET);
    }
  }
}

// The word holds the offset in units shifted left by four, with the length in units in the low
// four bits. A short packet counts 4-byte units: 0x1000 with 4 bytes gives 0x400 shifted to
// 0x4000, plus 1. A long one counts 64-byte units, and 1024 bytes are 16 units, which wrap to 0 in
// four bits, hence 0x10 for offset 0x40. Bit 31 belongs to the route, so short offsets stop below
// 0x20000000, while every 32-bit long offset fits.
TEST(HostAddressLength, PacksUnitsAndStopsBelowTheRouteBit) {
  const struct {
    std::uint32_t host_offset, bytes;
    HostPacketSize size;
    std::optional<std::uint32_t> packed;
  } cases[] = {
      {0x1FFFFFFC, 4, HostPacketSize::Short, 0x7FFFFFF1},    {0x20000000, 4, HostPacketSize::Short, std::nullopt},
      {0xFFFFFFFC, 60, HostPacketSize::Short, std::nullopt}, {0xFFFFFFC0, 64, HostPacketSize::Long, 0x3FFFFFF1},
      {0x40, 1024, HostPacketSize::Long, 0x00000010},        {0x40, 960, HostPacketSize::Long, 0x0000001F},
      {0x1000, 4, HostPacketSize::Short, 0x00004001},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " offset " << c.host_offset << ", " << c.bytes << " bytes");
    if (c.packed) {
      EXPECT_EQ(host_address_length(c.host_offset, c.bytes, c.size), *c.packed);
    } else {
      EXPECT_ERROR(host_address_length(c.host_offset, c.bytes, c.size), HOST_PACKET);
    }
  }
}

// The low bits of word0 are 0x200 plus the 32-byte unit within the window: 0x50000 gives 0x200,
// and 0x53FE0 is unit 0x1FF and gives 0x3FF. Host offset 0x20000000 fails with 4 bytes but works
// with 64, because the long form counts larger units.
TEST(HostPacketHeaders, HostToTileWindowAndTileLimits) {
  const struct {
    std::uint16_t tile;
    std::uint32_t tile_address, host_offset, bytes;
    std::optional<HostPacketHeader> header;
  } cases[] = {
      {0, 0x50000, 0, 4, HostPacketHeader{0xCC000200, 0x00000001}},
      // Only the first byte must lie in the window.
      {0, 0x53FE0, 0, 1024, HostPacketHeader{0xEC0003FF, 0x00000000}},
      {4095, 0x50000, 0, 4, HostPacketHeader{0xCFFF8200, 0x80000001}},
      {0, 0x4FFE0, 0, 4, std::nullopt},
      {0, 0x54000, 0, 4, std::nullopt},
      {0, 0x50010, 0, 4, std::nullopt},
      {0, 0, 0, 4, std::nullopt},
      {0, 0xFFFFFFE0, 0, 4, std::nullopt},
      {4096, 0x50000, 0, 4, std::nullopt},
      {0, 0x50000, 2, 4, std::nullopt},
      {0, 0x50000, 0x20000000, 4, std::nullopt},
      {0, 0x50000, 0x20000000, 64, HostPacketHeader{0xEC000200, 0x08000001}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "tile " << c.tile << ", address " << c.tile_address << ", offset "
                                    << c.host_offset << ", " << c.bytes << " bytes");
    const auto header = host_to_tile_packet(c.tile, c.tile_address, c.host_offset, c.bytes);
    if (c.header) {
      EXPECT_EQ(header, *c.header);
    } else {
      EXPECT_ERROR(header, HOST_PACKET);
    }
  }
}

TEST(HostPacketHeaders, TileToHostAndZeroByteRead) {
  // Word1 joins three parts: the route bit 0x80000000 of tile 3, offset 0x40 as one 64-byte unit
  // (0x10) and the length as one unit (0x01).
  EXPECT_EQ(tile_to_host_packet(3, 0x40, 0x40), (HostPacketHeader{0xA0018000, 0x80000011}));
  EXPECT_EQ(tile_to_host_packet(0, 0x1FFFFFFC, 4), (HostPacketHeader{0x80000000, 0x7FFFFFF1}));
  EXPECT_ERROR(tile_to_host_packet(0, 0x20000000, 4), HOST_PACKET);
  EXPECT_EQ(tile_to_host_packet(4095, 0, 4), (HostPacketHeader{0x87FF8000, 0x80000001}));

  // A zero-byte read has neither host offset nor length, so word1 carries only the route bit.
  // 0x501A0 is unit 13 of the window, which gives 0x20D in word0.
  EXPECT_EQ(zero_byte_read_packet(3, 0x501A0), (HostPacketHeader{0xCC01820D, 0x80000000}));
  EXPECT_EQ(zero_byte_read_packet(0, 0x53FE0), (HostPacketHeader{0xCC0003FF, 0x00000000}));
  // One unit below the window, one address inside it but off a 32-byte unit, and the first address
  // past it.
  for (const std::uint32_t address : {0x4FFE0u, 0x50004u, 0x54000u}) {
    SCOPED_TRACE(testing::Message() << "address " << address);
    EXPECT_ERROR(zero_byte_read_packet(0, address), HOST_PACKET);
  }
  EXPECT_ERROR(zero_byte_read_packet(4096, 0x50000), HOST_PACKET);
}

// Tiles from 2048 reach bit 26 of word0, which is a stream-end bit: the
// header is kept exactly as its fields build it.
TEST(HostPacketHeaders, HighTilesKeepTheirRouteBitsAsBuilt) {
  // The tile number is shifted left by 15, so 2048 lands exactly on bit 26.
  EXPECT_EQ(host_route_word0(2048), 0x04000000u);
  EXPECT_EQ(host_route_word1(2048), 0u);
  EXPECT_EQ(tile_to_host_packet(2048, 0, 4), (HostPacketHeader{0x84000000, 0x00000001}));
  // Bit 26 is already set in a host-to-tile header, so the tile's bit is visible only in the
  // tile-to-host header above.
  EXPECT_EQ(host_to_tile_packet(2048, 0x50000, 0, 4), (HostPacketHeader{0xCC000200, 0x00000001}));
  // The route functions do not enforce the 4095 limit; 0xFFFF simply shifts to 0x7FFF8000. Its
  // lowest bit appears in word1 as bit 31.
  EXPECT_EQ(host_route_word0(0xFFFF), 0x7FFF8000u);
  EXPECT_EQ(host_route_word1(0xFFFF), 0x80000000u);
}

// Tile 4095 is the last one accepted by all three functions. Its mux value 0x63D is 0x600 plus the
// same 0x3D that the hierarchy gives as the request tile.
TEST(HostMux, LimitsAndRequestTile) {
  EXPECT_EQ(host_mux_for_tile(4095), 0x63Du);
  EXPECT_EQ(host_mux_for_tile(0), 0x600u);
  EXPECT_ERROR(host_mux_for_tile(4096), HOST_PACKET);
  EXPECT_EQ(host_hierarchy(2), (HostHierarchy{0, 2}));
  EXPECT_EQ(host_hierarchy(4095), (HostHierarchy{0x3D, 4095}));
  EXPECT_ERROR(host_hierarchy(4096), HOST_PACKET);
  EXPECT_TRUE(validate_host_tile(4095).has_value());
  EXPECT_ERROR(validate_host_tile(0xFFFF), HOST_PACKET);
}

// Numbers print in decimal, addresses included: 0x50120 appears as 327968. Changing a field name
// or the order of fields breaks this text.
TEST(HostRecords, DebugText) {
  std::ostringstream out;
  out << HostPacketHeader{0xCC000209, 17} << '|' << HostPacketSize::Short << '|' << HostPacketSize::Long << '|'
      << HostHierarchy{4, 260} << '|' << HostTransferChunk{0x50120, 64, 64, {0xEC000209, 17}};
  EXPECT_EQ(out.str(),
            "HostPacketHeader { word0: 3422552585, word1: 17 }|Short|Long|"
            "HostHierarchy { xreq_physical_tile: 4, target_physical_tile: 260 }|"
            "HostTransferChunk { tile_address: 327968, host_offset: 64, bytes: 64, "
            "header: HostPacketHeader { word0: 3959423497, word1: 17 } }");
}

// Reduces a plan to its chunk lengths in transfer order, so that the tables can state a split as a
// short list.
Lengths lengths_of(const std::vector<HostTransferChunk>& plan) {
  Lengths lengths;
  for (const HostTransferChunk& chunk : plan) lengths.push_back(chunk.bytes);
  return lengths;
}

enum class Direction { ToTile, ToHost };

// Lets one table drive both planners, which take the same arguments but differ in chunk limit and
// address rules.
std::expected<std::vector<HostTransferChunk>, ExchangeError> plan(Direction direction, std::uint16_t tile,
                                                                  std::uint32_t tile_address, std::uint32_t host_offset,
                                                                  std::uint32_t bytes) {
  return direction == Direction::ToTile ? plan_host_to_tile(tile, tile_address, host_offset, bytes)
                                        : plan_tile_to_host(tile, tile_address, host_offset, bytes);
}

// A chunk ends at a 4096-byte host page, and a misaligned start first takes a short chunk up to a
// multiple of 64. Host offset 0x20 with 0x100 bytes gives 32 to reach 0x40, then 192 in one long
// packet, then the last 32. The long limit is 1024 bytes towards the tile and 256 towards the
// host. A failing chunk rejects the whole plan: 0x420 bytes from 0x53C00 leave 0x20 bytes at
// 0x54000, outside the window.
TEST(HostTransferPlan, ChunkLengthsAndRejections) {
  const struct {
    Direction direction;
    std::uint16_t tile;
    std::uint32_t tile_address, host_offset, bytes;
    std::optional<Lengths> lengths;
  } cases[] = {
      {Direction::ToTile, 0, 0x50000, 0, 0x1000, Lengths{1024, 1024, 1024, 1024}},
      {Direction::ToTile, 0, 0x50000, 0xFC0, 0x100, Lengths{64, 192}},
      {Direction::ToTile, 0, 0x50000, 0x20, 0x100, Lengths{32, 192, 32}},
      // 36 bytes to the page end leave the next tile address off a 32-byte unit.
      {Direction::ToTile, 0, 0x50000, 0xFDC, 100, std::nullopt},
      {Direction::ToHost, 0, 0, 0xFF0, 32, Lengths{16, 16}},
      {Direction::ToHost, 0, 0, 0, 1024, Lengths{256, 256, 256, 256}},
      // Validation before chunking.
      {Direction::ToHost, 0, 0, 0, 0, std::nullopt},
      {Direction::ToHost, 0, 0, 0, 6, std::nullopt},
      {Direction::ToHost, 0, 2, 0, 4, std::nullopt},
      {Direction::ToHost, 0, 0, 2, 4, std::nullopt},
      {Direction::ToTile, 0, 0x50000, 0, 0, std::nullopt},
      {Direction::ToTile, 0, 0x50000, 0, 6, std::nullopt},
      {Direction::ToTile, 0, 0x50010, 0, 4, std::nullopt},
      {Direction::ToTile, 0, 0x50000, 2, 4, std::nullopt},
      // The tile is checked by the first header.
      {Direction::ToHost, 4096, 0, 0, 4, std::nullopt},
      {Direction::ToTile, 4096, 0x50000, 0, 4, std::nullopt},
      // The window ends the transfer.
      {Direction::ToTile, 0, 0x53C00, 0, 0x400, Lengths{1024}},
      {Direction::ToTile, 0, 0x53C00, 0, 0x420, std::nullopt},
      // A short chunk fails at a host offset of 0x20000000 or more; a long one does not.
      {Direction::ToHost, 0, 0, 0x1FFFFF80, 0x7C, Lengths{64, 60}},
      {Direction::ToHost, 0, 0, 0x1FFFFFC0, 0x44, std::nullopt},
      {Direction::ToHost, 0, 0, 0x20000000, 0x40, Lengths{64}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.direction == Direction::ToTile ? "to tile " : "to host ") << c.tile
                                    << ", address " << c.tile_address << ", offset " << c.host_offset << ", " << c.bytes
                                    << " bytes");
    const auto result = plan(c.direction, c.tile, c.tile_address, c.host_offset, c.bytes);
    if (c.lengths) {
      // Must pass before the plan is dereferenced.
      ASSERT_OK(result);
      EXPECT_EQ(lengths_of(*result), *c.lengths);
    } else {
      EXPECT_ERROR(result, HOST_PACKET);
    }
  }
  const auto first = plan_host_to_tile(0, 0x50000, 0, 0x1000);
  ASSERT_OK(first);
  // The first chunk is 1024 bytes, whose 16 units wrap to 0 in the length bits, so word1 is 0 at
  // host offset 0.
  EXPECT_EQ(first->front().header, (HostPacketHeader{0xEC000200, 0x00000000}));
  // The fourth chunk starts three times 1024 bytes after 0x50000.
  EXPECT_EQ(first->back().tile_address, 0x50C00u);
}

// The end, start plus length, must itself fit in 32 bits. 0xFFFFFFF8 plus 4 is 0xFFFFFFFC and
// passes; 0xFFFFFFFC plus 4 is 2^32 and fails, although its last byte would still be addressable.
// In the last row a 32-bit sum would wrap to 0xFFFFFEFC and look like a valid end.
TEST(HostTransferPlan, AddressesMustNotPassThe32BitRange) {
  const struct {
    std::uint32_t tile_address, host_offset, bytes;
    bool ok;
  } cases[] = {
      {0xFFFFFFF8, 0, 4, true},           {0xFFFFFFFC, 0, 4, false},  // tile end reaches 2^32
      {0xFFFFFE00, 0, 0x100, true},       {0xFFFFFF00, 0, 0x100, false},
      {0, 0xFFFFFF80, 0x40, true},        {0, 0xFFFFFFC0, 0x40, false},  // host end reaches 2^32
      {0xFFFFFF00, 0, 0xFFFFFFFC, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "address " << c.tile_address << ", offset " << c.host_offset << ", " << c.bytes
                                    << " bytes");
    const auto result = plan_tile_to_host(0, c.tile_address, c.host_offset, c.bytes);
    if (c.ok) {
      EXPECT_TRUE(result.has_value());
    } else {
      EXPECT_ERROR(result, HOST_PACKET);
    }
  }
}

TEST(HostTransferPlan, GenericPlannerFailsFastAndAlwaysEnds) {
  // A header error ends the walk at once and reaches the caller unchanged.
  std::size_t calls = 0;
  // This length would need about four million chunks at 1024 bytes each, so going on after the
  // error would show in the call count.
  const auto failing = plan_host_transfer(
      0, 0, 0xFFFFFFFC, 1024,
      [&calls](std::uint32_t, std::uint32_t, std::uint32_t) -> std::expected<HostPacketHeader, ExchangeError> {
        // Uses an error other than HostPacket, so the test can tell an error passed through from
        // one that the planner made itself.
        if (++calls == 3) return std::unexpected(ExchangeError::Schedule("send instruction operand"));
        return HostPacketHeader{};
      });
  EXPECT_ERROR(failing, ExchangeError::Schedule("send instruction operand"));
  EXPECT_EQ(calls, 3u);
  // The window holds only 0x4000 bytes, so this length can never fit; the next call starts below
  // the window.
  EXPECT_ERROR(plan_host_to_tile(0, 0x50000, 0, 0xFFFFFFFC), HOST_PACKET);
  EXPECT_ERROR(plan_host_to_tile(0, 0, 0, 0xFFFFFFFC), HOST_PACKET);

  // A long limit below 64 gives no long chunk; a limit that is not a multiple
  // of 64 rounds down.
  const auto any_header = [](std::uint32_t, std::uint32_t,
                             std::uint32_t) -> std::expected<HostPacketHeader, ExchangeError> {
    // Accepts every chunk, so the lengths below depend on the chunking alone.
    return HostPacketHeader{};
  };
  for (const std::uint32_t limit : {0u, 1u, 63u}) {
    const auto chunks = plan_host_transfer(0, 0, 256, limit, any_header);
    ASSERT_OK(chunks);
    // The parentheses build eight elements of 32; braces would make a list of the two numbers 8
    // and 32.
    EXPECT_EQ(lengths_of(*chunks), Lengths(8, 32)) << "limit " << limit;
  }
  const auto rounded = plan_host_transfer(0, 0, 256, 100, any_header);
  ASSERT_OK(rounded);
  // A limit of 100 rounds down to 64, so 256 bytes become four chunks.
  EXPECT_EQ(lengths_of(*rounded), Lengths(4, 64));
  const auto unlimited = plan_host_transfer(0, 0, 0x2000, 0xFFFFFFFF, any_header);
  ASSERT_OK(unlimited);
  // With no useful limit the host page still cuts, so 0x2000 bytes give two chunks of 4096.
  EXPECT_EQ(lengths_of(*unlimited), (Lengths{4096, 4096}));
  // Odd lengths (the named planners reject them first) still end.
  const auto odd = plan_host_transfer(0, 1, 7, 1024, any_header);
  ASSERT_OK(odd);
  // The seven bytes from offset 1 end at 8, inside the first 64-byte unit, and go as one chunk.
  EXPECT_EQ(lengths_of(*odd), Lengths{7});
}

// Every plan that succeeds covers the range without gaps, keeps each chunk in
// one host page and under its direction's limit, and carries the header that
// the chunk's own builder gives.
TEST(HostTransferPlan, InvariantsOverASweep) {
  // The offsets sit around 64-byte units and page ends. The last one plus the largest length stays
  // below 0x20000000, so short tails remain addressable.
  const std::uint32_t offsets[] = {0, 4, 28, 32, 36, 60, 64, 0x7C0, 0xFC0, 0xFDC, 0xFF0, 0xFFC, 0x1FFFD000};
  const std::uint32_t lengths[] = {4, 8, 32, 36, 60, 64, 68, 100, 192, 256, 260, 1024, 1028, 0x1000, 0x1004, 0x2344};
  // Counts successful host-to-tile plans, because failed ones are skipped and could otherwise
  // leave the sweep with nothing to check.
  std::size_t to_tile_plans = 0;
  for (const Direction direction : {Direction::ToTile, Direction::ToHost}) {
    // The tile start for the host direction is word-aligned but off a 32-byte unit, which only
    // that direction accepts.
    const std::uint32_t tile_address = direction == Direction::ToTile ? 0x50000 : 0x60004;
    const std::uint32_t limit = direction == Direction::ToTile ? 1024 : TILE_TO_HOST_MAX_BYTES;
    for (const std::uint32_t offset : offsets) {
      for (const std::uint32_t bytes : lengths) {
        SCOPED_TRACE(testing::Message() << (direction == Direction::ToTile ? "to tile" : "to host") << ", offset "
                                        << offset << ", " << bytes << " bytes");
        const auto result = plan(direction, 5, tile_address, offset, bytes);
        if (direction == Direction::ToHost) {
          ASSERT_OK(result);
        }
        // Host-to-tile may fail here by rule: a start at 0xFDC puts the second chunk off a 32-byte
        // unit.
        if (!result) continue;
        if (direction == Direction::ToTile) ++to_tile_plans;
        // Requires storage of exactly the plan's size, so a planner that grows its vector step by
        // step could fail here.
        EXPECT_EQ(result->capacity(), result->size());
        // The running positions make gaps, overlaps and reordering fail at the first chunk that is
        // out of place.
        std::uint32_t next_tile = tile_address;
        std::uint32_t next_host = offset;
        std::uint32_t total = 0;
        for (const HostTransferChunk& chunk : *result) {
          ASSERT_EQ(chunk.tile_address, next_tile);
          ASSERT_EQ(chunk.host_offset, next_host);
          ASSERT_GT(chunk.bytes, 0u);
          ASSERT_LE(chunk.bytes, limit);
          // Compares the pages of the first and last byte. The minus one keeps a chunk that ends
          // exactly at a page boundary, such as 64 bytes from 0xFC0, in its own page; it relies on
          // the length being above zero, as checked above.
          ASSERT_EQ(chunk.host_offset / HOST_PAGE_BYTES, (chunk.host_offset + chunk.bytes - 1) / HOST_PAGE_BYTES);
          const auto header = direction == Direction::ToTile
                                  ? host_to_tile_packet(5, chunk.tile_address, chunk.host_offset, chunk.bytes)
                                  : tile_to_host_packet(5, chunk.host_offset, chunk.bytes);
          ASSERT_EQ(header, chunk.header);
          next_tile += chunk.bytes;
          next_host += chunk.bytes;
          total += chunk.bytes;
        }
        EXPECT_EQ(total, bytes);
      }
    }
  }
  // Out of 208 combinations of offset and length, more than 50 must succeed.
  EXPECT_GT(to_tile_plans, 50u);
}

// The named planners give what the shared chunking loop gives with their
// header builders, around the number of chunks they gather before allocating
// (64) and for failures there.
TEST(HostTransferPlan, NamedPlannersMatchTheSharedLoop) {
  // With 256-byte chunks the first rows give 63, 64 and 65 chunks. 0xFFFFC000 plus 0x4000 bytes
  // reaches 2^32 and 0xFFFFBF00 stops short of it, which puts a failure and a success near the
  // same chunk count.
  const struct {
    std::uint16_t tile;
    std::uint32_t tile_address, host_offset, bytes;
  } cases[] = {
      {5, 0x60000, 0, 63 * 256},    {5, 0x60000, 0, 64 * 256},    {5, 0x60000, 0, 65 * 256},
      {5, 0x60000, 0x20, 64 * 256}, {5, 0xFFFFC000, 0, 64 * 256}, {5, 0xFFFFC100, 0, 64 * 256},
      {5, 0xFFFFBF00, 0, 64 * 256}, {4096, 0x60000, 0, 65 * 256}, {5, 0x60000, 0x1FFFD000, 0x5000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "tile " << c.tile << ", address " << c.tile_address << ", offset "
                                    << c.host_offset << ", " << c.bytes << " bytes");
    const std::uint16_t tile = c.tile;
    // Compares whole results, so both planners must agree on every chunk and header, or on the
    // error.
    EXPECT_EQ(plan_tile_to_host(tile, c.tile_address, c.host_offset, c.bytes),
              plan_host_transfer(c.tile_address, c.host_offset, c.bytes, TILE_TO_HOST_MAX_BYTES,
                                 [tile](std::uint32_t, std::uint32_t host, std::uint32_t count) {
                                   return tile_to_host_packet(tile, host, count);
                                 }));
    // Maps the address into the window and onto a 32-byte unit, since host-to-tile needs both:
    // 0xFFFFC100 becomes 0x50100. Of a start at 0x50000, 64 times 256 bytes just fill the window
    // and 65 times 256 pass it.
    const std::uint32_t window = 0x50000 + (c.tile_address & 0x3FE0);
    EXPECT_EQ(plan_host_to_tile(tile, window, c.host_offset, c.bytes),
              plan_host_transfer(window, c.host_offset, c.bytes, 1024,
                                 [tile](std::uint32_t address, std::uint32_t host, std::uint32_t count) {
                                   return host_to_tile_packet(tile, address, host, count);
                                 }));
  }
}

}  // namespace
