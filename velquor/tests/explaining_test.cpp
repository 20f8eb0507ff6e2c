/*
 * Tests the functions that say why a receiver list or a host transfer was refused, holding each
 * explanation against the operation it explains. Fixed tables pin the reported condition,
 * argument, value and wording. Generated tests then give the same random arguments to both sides
 * and require a fault exactly when the operation fails with the matching error. For host
 * operations a HostCall binds one set of arguments to both sides, so the two cannot be asked
 * different questions. A check added to only one side shows up as a disagreement once an argument
 * reaches it.
 */
#include <velquor/explaining.hpp>
#include <velquor/host_programs.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace velquor;
using Tiles = std::vector<std::uint16_t>;

// The expected faults below rely on this board having 1472 tiles, numbered 0 to 1471.
const Topology BOARD = Topology::quarn();

// True only for the ReceiverSet error. A multicast that fails for another reason counts as not
// refused, because the explanation covers the receiver list alone.
bool refused_receivers(std::uint16_t sender, const Tiles& receivers) {
  const auto plan = BOARD.multicast(sender, receivers, 1, 0);
  return !plan && plan.error() == ExchangeError::ReceiverSet();
}

TEST(ExplainReceiverSet, NamesTheFirstRefusedEntryAndWhy) {
  const struct {
    std::uint16_t sender;
    Tiles receivers;
    // The fourth value is the earlier position for a repeat and equals the index in the other
    // cases. In {7, 5, 9, 5, 7} the second 5 at index 3 repeats index 1, and it is reported before
    // the second 7 because its index is lower. Likewise {1, 2, 0, 1472} reports the sender at
    // index 2, not the unknown tile behind it.
    std::optional<ReceiverSetFault> fault;
    std::string text;
  } cases[] = {
      {0, {}, ReceiverSetFault{ReceiverCondition::Empty, 0, 0, 0, 1472}, "receiver_logical names no tile"},
      {0,
       {1, 1472},
       ReceiverSetFault{ReceiverCondition::UnknownTile, 1, 1472, 1, 1472},
       "receiver_logical names tile 1472, and the board has tiles 0 to 1471"},
      {0,
       {7, 5, 9, 5, 7},
       ReceiverSetFault{ReceiverCondition::Repeat, 3, 5, 1, 1472},
       "tile 5 appears twice in receiver_logical"},
      {0,
       {1, 2, 0, 1472},
       ReceiverSetFault{ReceiverCondition::Sender, 2, 0, 2, 1472},
       "the sender 0 is also in receiver_logical"},
      {3,
       {65535},
       ReceiverSetFault{ReceiverCondition::UnknownTile, 0, 65535, 0, 1472},
       "receiver_logical names tile 65535, and the board has tiles 0 to 1471"},
      {0, {1, 2, 1471}, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto fault = explain_receiver_set(BOARD, c.sender, c.receivers);
    EXPECT_EQ(fault, c.fault);
    // Ties the table to the real multicast, so an expected fault cannot stand for a list that the
    // board accepts.
    EXPECT_EQ(fault.has_value(), refused_receivers(c.sender, c.receivers));
    if (fault) {
      EXPECT_EQ(describe(*fault), c.text);
    }
  }
  // The optional second argument of describe replaces the parameter name in the text, here with a
  // command-line option.
  EXPECT_EQ(describe(ReceiverSetFault{ReceiverCondition::Repeat, 1, 5, 0, 1472}, "--to"),
            "tile 5 appears twice in --to");
}

// Random lists over a few tiles, the sender and one tile past the board: the
// explanation names a fault exactly when the multicast refuses the list, and
// the multicast accepts the list up to that entry and refuses it with it.
TEST(ExplainReceiverSet, AgreesWithTheMulticastOnGeneratedLists) {
  // A fixed seed and plain remainders keep the lists the same on every run, so a reported round
  // number can be reproduced.
  std::mt19937 random(11);
  // 1472 stays last: the sender is drawn from the first five entries and so is always on the
  // board, while receivers can draw all six.
  const std::array<std::uint16_t, 6> pool{0, 1, 2, 700, 1471, 1472};
  for (int round = 0; round < 3000; ++round) {
    const std::uint16_t sender = pool[random() % 5];
    // Zero to four entries, so empty lists come up as well.
    Tiles receivers(random() % 5);
    for (std::uint16_t& tile : receivers) tile = pool[random() % pool.size()];
    const auto fault = explain_receiver_set(BOARD, sender, receivers);
    ASSERT_EQ(fault.has_value(), refused_receivers(sender, receivers)) << "round " << round;
    // An empty list has no entry at the fault's index, so the slices and the element access below
    // would run past its end.
    if (!fault || fault->condition == ReceiverCondition::Empty) continue;
    // Holds the entries ahead of the reported one; the next list adds the reported entry itself.
    // With the fault at index 2 they have two and three entries.
    const Tiles before(receivers.begin(), receivers.begin() + static_cast<std::ptrdiff_t>(fault->index));
    const Tiles through(receivers.begin(), receivers.begin() + static_cast<std::ptrdiff_t>(fault->index) + 1);
    // A fault at index 0 leaves an empty prefix, which the multicast refuses for being empty, so
    // that case says nothing about the entries.
    EXPECT_TRUE(before.empty() || !refused_receivers(sender, before)) << "round " << round;
    EXPECT_TRUE(refused_receivers(sender, through)) << "round " << round;
    EXPECT_EQ(fault->tile, receivers[fault->index]);
  }
}

// One host operation on fixed arguments: the operation's result, and its explanation.
struct HostCall {
  // False both for success and for a failure with another error, which matches an explanation that
  // names no fault.
  std::function<bool()> fails_with_host_packet;
  std::function<std::optional<HostPacketFault>()> explain;
};

// A template because the operations return different result types. The test for a missing value
// comes first, since error() may only be read when there is none.
template <class Result>
bool host_packet(const Result& result) {
  return !result && result.error() == ExchangeError::HostPacket();
}

// Both closures copy the arguments, so the HostCall stays valid after this helper returns and can
// be stored in a table.
HostCall host_to_tile(std::uint16_t tile, std::uint32_t tile_address, std::uint32_t host_offset, std::uint32_t bytes,
                      std::uint32_t packet_address) {
  return {[=] {
            return host_packet(
                assemble_host_to_tile_target_program(tile, tile_address, host_offset, bytes, packet_address));
          },
          [=] { return explain_host_to_tile_target_program(tile, tile_address, host_offset, bytes, packet_address); }};
}

HostCall tile_to_host(std::uint16_t tile, std::uint32_t tile_address, std::uint32_t host_offset, std::uint32_t bytes,
                      std::uint32_t packet_address, std::uint32_t command_address) {
  return {[=] {
            return host_packet(assemble_tile_to_host_target_program(tile, tile_address, host_offset, bytes,
                                                                    packet_address, command_address));
          },
          [=] {
            return explain_tile_to_host_target_program(tile, tile_address, host_offset, bytes, packet_address,
                                                       command_address);
          }};
}

HostCall xreq(std::uint16_t tile, std::uint32_t packet_address) {
  return {[=] { return host_packet(assemble_host_xreq_program(tile, packet_address)); },
          [=] { return explain_host_xreq_program(tile, packet_address); }};
}

HostCall command_read(std::uint32_t packet_address, std::uint32_t destination, std::uint32_t host_offset) {
  return {[=] { return host_packet(assemble_host_command_read_program(packet_address, destination, host_offset)); },
          [=] { return explain_host_command_read_program(packet_address, destination, host_offset); }};
}

HostCall instructions(std::vector<HostTransferChunk> chunks, std::uint32_t packet_address) {
  // The third argument is fixed at 0x50180 and has no counterpart in the explanation, so these
  // cases vary only the chunks and the packet address.
  return {[=] { return host_packet(tile_to_host_target_instructions(chunks, packet_address, 0x50180)); },
          [=] { return explain_tile_to_host_target_instructions(chunks, packet_address); }};
}

// Each row must fail in the operation and yield exactly the listed fault. Where arguments break
// several rules, the row also fixes which is reported: tile address 0x10 is both off a 32-byte
// unit and below the window, and the unit is named. The row for the lower bound therefore uses
// 0x20, a multiple of 32.
TEST(ExplainHostPacket, NamesEachConditionOfTheHostOperations) {
  using C = HostCondition;
  using A = HostArgument;
  const struct {
    const char* name;
    HostCall call;
    // The fields are condition, argument, value, chunk index and byte count; rows leave out
    // trailing fields that are zero. For a later chunk the value is that chunk's own address, not
    // the caller's. From 0x50000 with host offset 0xFDC, 36 bytes reach the host page end, so
    // chunk 1 starts at 0x50024. From 0x53C00 with 0x800 bytes, chunk 0 takes 0x400 and chunk 1
    // starts at 0x54000, just past the window.
    HostPacketFault fault;
    // An empty text means that the row checks the fault but not its wording.
    std::string text;
  } cases[] = {
      {"host-to-tile tile",
       host_to_tile(0xFFFF, 0x50120, 0x40, 0x40, 0x50160),
       {C::TileAbove4095, A::PhysicalTile, 0xFFFF},
       "physical_tile 65535 is above 4095 (0xFFF): host packets route physical tiles of 12 bits"},
      {"no bytes",
       host_to_tile(0, 0x50120, 0x40, 0, 0x50160),
       {C::TransferEmpty, A::Bytes, 0},
       "bytes 0 moves nothing: a transfer needs at least one 4-byte word"},
      {"part word", host_to_tile(0, 0x50120, 0x40, 6, 0x50160), {C::TransferNotWords, A::Bytes, 6}, ""},
      {"unit",
       host_to_tile(0, 0x10, 0x40, 0x40, 0x50160),
       {C::TileAddressNotUnit, A::TileAddress, 0x10},
       "tile_address 0x10 is not a multiple of 32: host-to-tile packets land on the 32-byte units of the exchange "
       "window"},
      {"host word", host_to_tile(0, 0x50120, 0x42, 0x40, 0x50160), {C::HostOffsetNotWord, A::HostOffset, 0x42}, ""},
      {"below window",
       host_to_tile(0, 0x20, 0x40, 0x40, 0x50160),
       {C::BelowExchangeWindow, A::TileAddress, 0x20},
       "tile_address 0x20 lies below the host-to-tile exchange window, 0x50000 to 0x53FFF"},
      {"past window",
       host_to_tile(0, 0x54000, 0x40, 0x40, 0x50160),
       {C::PastExchangeWindow, A::TileAddress, 0x54000},
       ""},
      {"later chunk off a unit",
       host_to_tile(0, 0x50000, 0xFDC, 100, 0x50160),
       {C::TileAddressNotUnit, A::TileAddress, 0x50024, 1},
       "chunk 1 of the transfer starts at tile address 0x50024, which is not a multiple of 32: host-to-tile packets "
       "land on the 32-byte units of the exchange window (the chunk before it ends at a 4096-byte host page)"},
      {"later chunk past window",
       host_to_tile(0, 0x53C00, 0, 0x800, 0x50160),
       {C::PastExchangeWindow, A::TileAddress, 0x54000, 1},
       ""},
      {"short packet high",
       host_to_tile(0, 0x50000, 0x20000004, 8, 0x50160),
       {C::HostAddressTooLarge, A::HostOffset, 0x20000004, 0, 8},
       ""},
      {"packet area",
       host_to_tile(0, 0x50120, 0x40, 0x40, 0x50164),
       {C::PacketAddressNotDouble, A::PacketAddress, 0x50164},
       "packet_address 0x50164 is not a multiple of 8: the packet area holds two-word records"},
      {"tile word",
       tile_to_host(2, 0x50122, 0x40, 0x40, 0x50160, 0x50180),
       {C::TileAddressNotWord, A::TileAddress, 0x50122},
       ""},
      {"tile end",
       tile_to_host(2, 0xFFFFFF00, 0, 0x100, 0x50160, 0x50180),
       {C::AddressPastEnd, A::TileAddress, 0xFFFFFF00, 0, 256},
       "tile_address 0xffffff00 plus the chunk's 256 bytes passes 0xFFFFFFFF"},
      {"host end",
       tile_to_host(2, 0, 0xFFFFFF00, 0x100, 0x50160, 0x50180),
       {C::AddressPastEnd, A::HostOffset, 0xFFFFFF00, 0, 256},
       ""},
      {"close header",
       tile_to_host(2, 0x50120, 0x40, 0x40, 0xFFFFFFF8, 0x50180),
       {C::CloseAddressPastEnd, A::PacketAddress, 0xFFFFFFF8, 0, 8},
       ""},
      {"command unit",
       tile_to_host(2, 0x50120, 0x40, 0x40, 0x50160, 0x501A4),
       {C::TileAddressNotUnit, A::CommandAddress, 0x501A4},
       ""},
      {"command past",
       tile_to_host(2, 0x50120, 0x40, 0x40, 0x50160, 0x54000),
       {C::PastExchangeWindow, A::CommandAddress, 0x54000},
       ""},
      {"xreq area", xreq(0x104, 0x50121), {C::PacketAddressNotDouble, A::PacketAddress, 0x50121}, ""},
      {"xreq tile", xreq(0x1000, 0x50120), {C::TileAbove4095, A::PhysicalTile, 0x1000}, ""},
      {"xreq position",
       xreq(0x700, 0x50120),
       {C::NoRequestPosition, A::PhysicalTile, 0x700},
       "physical_tile 1792 lies in row 28, and the request bitmap has positions for rows 0 to 27 only"},
      {"read destination",
       command_read(0x50160, 0x50184, 0x1000),
       {C::TileAddressNotUnit, A::DestinationAddress, 0x50184},
       ""},
      {"read offset",
       command_read(0x50160, 0x50180, 0x1002),
       {C::NoPacketSize, A::HostOffset, 0x1002, 0, 4},
       "host_offset 0x1002 with 4 bytes fits no packet size class: a short packet carries 4 to 60 bytes from a "
       "multiple of 4, a long one 64 to 1024 bytes in 64-byte units from a multiple of 64"},
      {"read high",
       command_read(0x50160, 0x50180, 0x20000000),
       {C::HostAddressTooLarge, A::HostOffset, 0x20000000, 0, 4},
       ""},
      {"read area", command_read(0x50164, 0x50180, 0x1000), {C::PacketAddressNotDouble, A::PacketAddress, 0x50164}, ""},
      {"no chunks", instructions({}, 0x50160), {C::NoChunks, A::Chunks, 0}, "chunks is empty"},
      {"part chunk",
       instructions({{0x50000, 0, 64, {}}, {0x50040, 64, 2, {}}}, 0x50160),
       {C::UnsendableChunk, A::Chunks, 0x50040, 1, 2},
       "chunk 1 of chunks (2 bytes at tile address 0x50040) cannot be sent: a payload is a whole number of 4-byte "
       "words, at least one, from a multiple of 4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this check a row could describe a fault for arguments that the operation accepts.
    EXPECT_TRUE(c.call.fails_with_host_packet());
    const auto fault = c.call.explain();
    // Stops the test here, because the lines below dereference the fault.
    ASSERT_TRUE(fault.has_value());
    EXPECT_EQ(*fault, c.fault);
    if (!c.text.empty()) {
      EXPECT_EQ(describe(*fault), c.text);
    }
  }
  // As with receiver lists, the caller's own option name can stand in for packet_address.
  EXPECT_EQ(describe(HostPacketFault{HostCondition::PacketAddressNotDouble, HostArgument::PacketAddress, 0x50164},
                     "--packet-address"),
            "--packet-address 0x50164 is not a multiple of 8: the packet area holds two-word records");
}

TEST(ExplainHostPacket, HeaderBuildersAndTheTileAgreeWithTheirOperations) {
  // The header builder takes a single packet, so zero bytes is a missing size class reported on
  // the host offset, not the empty transfer that the full operation reports on bytes.
  EXPECT_EQ(explain_host_to_tile_packet(0, 0x50000, 0, 0),
            (HostPacketFault{HostCondition::NoPacketSize, HostArgument::HostOffset, 0, 0, 0}));
  EXPECT_EQ(explain_tile_to_host_packet(0x1000, 0, 4),
            (HostPacketFault{HostCondition::TileAbove4095, HostArgument::PhysicalTile, 0x1000}));
  // 0x4FFE0 is a multiple of 32 and the last unit below 0x50000, so only the window rule fails.
  // The address is reported as the command address.
  EXPECT_EQ(explain_zero_byte_read_packet(2, 0x4FFE0),
            (HostPacketFault{HostCondition::BelowExchangeWindow, HostArgument::CommandAddress, 0x4FFE0}));
  // 0xFFF is the highest tile allowed and 0x1000 above is the first one refused.
  EXPECT_EQ(explain_host_tile(0xFFF), std::nullopt);
  EXPECT_EQ(explain_tile_to_host_packet(0, 0x40, 0x40), std::nullopt);
  // Tile-to-host transfers need only a word-aligned tile address: 0x60004 is neither on a 32-byte
  // unit nor inside the exchange window.
  EXPECT_EQ(explain_plan_tile_to_host(2, 0x60004, 4, 0x898), std::nullopt);
}

// Arguments drawn from values at and around every limit: each explanation
// names a fault exactly when its operation fails with HostPacket (and names
// none when it succeeds or fails with another error).
TEST(ExplainHostPacket, AgreesWithTheOperationsOnGeneratedArguments) {
  std::mt19937 random(11);
  // Holds neighbours across two limits: 0x6FF and 0x700 around the last request position, 0xFFF
  // and 0x1000 around the 12-bit tile limit.
  const std::vector<std::uint16_t> tiles{0, 2, 3, 0x104, 0x5BF, 0x6FF, 0x700, 0xFFF, 0x1000, 0xFFFF};
  // Mixes both edges of the window, addresses off a unit or off a double word, and values near
  // 2^32 where an added length passes the end.
  const std::vector<std::uint32_t> addresses{0,       0x20,     0x4FFE0,    0x50000,    0x50004,   0x50024,
                                             0x50120, 0x50160,  0x50164,    0x53C00,    0x53FE0,   0x54000,
                                             0xFFFF8, 0x100000, 0xFFFFFF00, 0xFFFFFFF8, 0xFFFFFFFC};
  // 0x1FFFFFFC and 0x20000000 lie on either side of the short packet limit, and 0xFDC makes a
  // chunk end at a page after 36 bytes.
  const std::vector<std::uint32_t> offsets{0, 2, 4, 0x24, 0x40, 0xFC0, 0xFDC, 0x1FFFFFFC, 0x20000000, 0xFFFFFF00};
  const std::vector<std::uint32_t> lengths{0, 2, 4, 6, 36, 60, 64, 100, 0x100, 0x440, 0x800, 0x1000};
  const auto pick = [&](const auto& pool) { return pool[random() % pool.size()]; };
  for (int round = 0; round < 4000; ++round) {
    const std::uint16_t tile = pick(tiles);
    // Separate declarators are evaluated in order, so the random sequence stays fixed. Drawing
    // inside the arguments of one call would leave the order to the compiler.
    const std::uint32_t tile_address = pick(addresses), host_offset = pick(offsets), bytes = pick(lengths);
    const std::uint32_t packet_address = pick(addresses), second_address = pick(addresses);
    // The last four entries capture by reference, which is sound only because the array is rebuilt
    // each round and dies with the variables it refers to. The second address serves as the
    // command address in one call and as the read destination in another.
    const HostCall calls[] = {
        host_to_tile(tile, tile_address, host_offset, bytes, packet_address),
        tile_to_host(tile, tile_address, host_offset, bytes, packet_address, second_address),
        xreq(tile, packet_address),
        command_read(packet_address, second_address, host_offset),
        {[&] { return host_packet(plan_host_to_tile(tile, tile_address, host_offset, bytes)); },
         [&] { return explain_plan_host_to_tile(tile, tile_address, host_offset, bytes); }},
        {[&] { return host_packet(host_to_tile_packet(tile, tile_address, host_offset, bytes)); },
         [&] { return explain_host_to_tile_packet(tile, tile_address, host_offset, bytes); }},
        {[&] { return host_packet(tile_to_host_packet(tile, host_offset, bytes)); },
         [&] { return explain_tile_to_host_packet(tile, host_offset, bytes); }},
        {[&] { return host_packet(zero_byte_read_packet(tile, tile_address)); },
         [&] { return explain_zero_byte_read_packet(tile, tile_address); }},
    };
    for (std::size_t i = 0; i < std::size(calls); ++i) {
      // Compares only whether there is a fault; the table above checks which one. The message
      // carries all arguments, enough to repeat a failure as a table row.
      ASSERT_EQ(calls[i].explain().has_value(), calls[i].fails_with_host_packet())
          << "operation " << i << ", round " << round << ": tile " << tile << ", tile address " << tile_address
          << ", host offset " << host_offset << ", bytes " << bytes << ", packet address " << packet_address
          << ", second address " << second_address;
    }
  }
}

}  // namespace
