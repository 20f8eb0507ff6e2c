// Fuzz target: host packet headers, the chunking of host transfers, the host
// operation wrappers and the four host program assemblers. Headers are read
// back field by field; plans must cover the transfer exactly, page by page,
// with each chunk's own header; programs must hold exactly the words their
// layout gives, and every error must be the one the operation documents.

#include "check.hpp"
#include "values.hpp"

#include <velquor/explaining.hpp>
#include <velquor/host_packets.hpp>
#include <velquor/host_programs.hpp>

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace {

using namespace velquor;
using velquor::fuzz::edgy_u32;

// The window is 0x4000 bytes with its end excluded, which makes 512 units of 32 bytes, just enough
// for the nine-bit unit number at the bottom of a header's first word.
constexpr std::uint32_t WINDOW_BEGIN = 0x50000;
constexpr std::uint32_t WINDOW_END = 0x54000;
// The word expected just before the return of the two target programs, and midway through the
// command read. It differs from the two sync words that has_sync looks for, so a program can hold
// it and still pass that test.
constexpr std::uint32_t PROGRAM_SYNC = 0x41800000;

// `width` must be below 32, or the shift that builds the mask is undefined.
std::uint32_t bits(std::uint32_t word, unsigned lsb, unsigned width) { return (word >> lsb) & ((1u << width) - 1u); }

// The field counts words and has 18 bits, so the highest byte address is 0xFFFFC. This is where
// the limit of 0x100000 in the checks below comes from.
std::uint32_t send_base_address(std::uint32_t word) { return bits(word, 3, 18) * 4; }

// Half of the draws are from 0 to 1471, a quarter from 0xFFE to 0x1001 around the last accepted
// tile, 0xFFF, and a quarter from the full 16 bits.
std::uint16_t pick_tile(FuzzedDataProvider& input) {
  switch (input.ConsumeIntegralInRange<unsigned>(0, 3)) {
    case 0: return input.ConsumeIntegral<std::uint16_t>();
    case 1: return static_cast<std::uint16_t>(0x1000 + input.ConsumeIntegralInRange<int>(-2, 1));
    default: return input.ConsumeIntegralInRange<std::uint16_t>(0, 1471);
  }
}

// A byte address near the exchange window, on a 32-byte unit or off it.
std::uint32_t window_address(FuzzedDataProvider& input) {
  if (!input.ConsumeBool()) return edgy_u32(input);
  // Runs from 0x4FFC0, two units below the window, to 0x54040, so both edges are crossed.
  const std::uint32_t address = WINDOW_BEGIN - 64 + 32 * input.ConsumeIntegralInRange<std::uint32_t>(0, 0x204);
  // One draw in eight is moved by 4 to 28 bytes, which keeps it on a word but off the 32-byte
  // unit.
  return address + (input.ConsumeIntegralInRange<unsigned>(0, 7) == 0
                        ? 4 * input.ConsumeIntegralInRange<std::uint32_t>(1, 7)
                        : 0);
}

// Each case aims at a different limit: the first few pages, the offset 0x20000000 where short
// packets stop fitting their address field, and the top 0x2000 bytes of the 32-bit range, where
// adding a length can overflow.
std::uint32_t host_offset(FuzzedDataProvider& input) {
  switch (input.ConsumeIntegralInRange<unsigned>(0, 3)) {
    case 0: return 4 * input.ConsumeIntegralInRange<std::uint32_t>(0, 0x1000);
    case 1: return static_cast<std::uint32_t>(0x20000000 + 4 * input.ConsumeIntegralInRange<std::int32_t>(-4, 4));
    case 2: return 0xFFFFFFFF - input.ConsumeIntegralInRange<std::uint32_t>(0, 0x2000);
    default: return edgy_u32(input);
  }
}

// A transfer length; at most 1 MiB, which keeps plans of 256-byte chunks small.
std::uint32_t transfer_bytes(FuzzedDataProvider& input) {
  // The first case gives short lengths of any alignment. The second gives whole words up to 0x4400
  // bytes, which crosses several pages and can exceed the 0x4000-byte window.
  switch (input.ConsumeIntegralInRange<unsigned>(0, 2)) {
    case 0: return input.ConsumeIntegralInRange<std::uint32_t>(0, 300);
    case 1: return 4 * input.ConsumeIntegralInRange<std::uint32_t>(0, 0x1100);
    default: return input.ConsumeIntegralInRange<std::uint32_t>(0, 0x100000);
  }
}

// The first case gives multiples of 8 from 0xFFF80 to 0x100008, around the end of a send's reach.
// The second steps by 4 inside the window, so half of its addresses miss the 8-byte alignment that
// the assemblers ask for.
std::uint32_t packet_address(FuzzedDataProvider& input) {
  switch (input.ConsumeIntegralInRange<unsigned>(0, 2)) {
    case 0: return 8 * input.ConsumeIntegralInRange<std::uint32_t>(0x1FFF0, 0x20001);
    case 1: return WINDOW_BEGIN + 4 * input.ConsumeIntegralInRange<std::uint32_t>(0, 0x200);
    default: return edgy_u32(input);
  }
}

// ---------------------------------------------------------------------------
// Headers
// ---------------------------------------------------------------------------

std::optional<HostPacketSize> size_class(std::uint32_t offset, std::uint32_t bytes) {
  // The classes never overlap and leave gaps between them: 64 bytes at offset 4 has no class
  // because a long packet needs a 64-byte aligned offset, and 68 bytes has none at any offset.
  if (bytes >= 4 && bytes <= 60 && offset % 4 == 0 && bytes % 4 == 0) return HostPacketSize::Short;
  if (bytes >= 64 && bytes <= 1024 && offset % 64 == 0 && bytes % 64 == 0) return HostPacketSize::Long;
  return std::nullopt;
}

// The route, host address and length fields, read back from a header of `tile`.
void check_route_and_length(const HostPacketHeader& header, std::uint16_t tile, std::uint32_t offset,
                            std::uint32_t bytes, HostPacketSize size) {
  // Bits 16 to 25; tiles from 2048 also reach bit 26, one of the stream-end bits.
  FUZZ_CHECK(bits(header.word0, 16, 10) == ((tile >> 1u) & 0x3FFu) && bits(header.word0, 15, 1) == (tile & 1u));
  // The tile's low bit is held twice, at bit 15 of the first word and at bit 31 of the second.
  FUZZ_CHECK(bits(header.word1, 31, 1) == (tile & 1u));
  // Offset and length are counted in units of 64 bytes in a long packet and of 4 bytes in a short
  // one.
  const unsigned shift = size == HostPacketSize::Long ? 6 : 2;
  FUZZ_CHECK(bits(header.word1, 4, 27) == offset >> shift);
  // The length has four bits, so the 16 units of a 1024-byte packet are stored as 0, while a short
  // packet's 60 bytes are stored as 15.
  FUZZ_CHECK(bits(header.word1, 0, 4) == ((bytes >> shift) & 0xF));
}

// Works out from the drawn values which conditions hold, then requires each builder to succeed
// exactly when its own conditions do. The builders share the tile rule but differ in whether the
// window and the packed length matter to them.
void check_headers(FuzzedDataProvider& input) {
  const std::uint16_t tile = pick_tile(input);
  const std::uint32_t tile_address = window_address(input);
  const std::uint32_t offset = host_offset(input);
  // The first choice gives whole words up to 1040 bytes, a little past the largest packet of 1024.
  const std::uint32_t bytes =
      input.ConsumeBool() ? 4 * input.ConsumeIntegralInRange<std::uint32_t>(0, 260) : edgy_u32(input);
  const bool tile_ok = tile <= 0xFFF;
  const bool window_ok = tile_address >= WINDOW_BEGIN && tile_address < WINDOW_END && tile_address % 32 == 0;
  FUZZ_CHECK(validate_host_tile(tile).has_value() == tile_ok);

  const auto size = host_packet_size(offset, bytes);
  const auto expected_size = size_class(offset, bytes);
  FUZZ_CHECK(size.has_value() == expected_size.has_value());
  if (!size)
    FUZZ_CHECK_ERROR(size, e == ExchangeError::HostPacket());
  else
    FUZZ_CHECK(*size == *expected_size);

  // host_address_length is told the size class and does not check the alignment, so both classes
  // are tried on the same values, including pairs that host_packet_size refuses.
  for (const HostPacketSize any_size : {HostPacketSize::Short, HostPacketSize::Long}) {
    const unsigned shift = any_size == HostPacketSize::Long ? 6 : 2;
    // A long packet of 1024 bytes is written as 0, since 16 does not fit in four bits. Other
    // lengths are not masked, so an oversized one runs into the offset's bits, and the expected
    // value does the same.
    const std::uint64_t length = any_size == HostPacketSize::Long && bytes == 1024 ? 0 : bytes >> shift;
    // Computed in 64 bits because a high offset counted in 4-byte units overflows 32 bits once
    // shifted. A short packet of 8 bytes at offset 0x100 gives 0x40 << 4 | 2, which is 0x402.
    const std::uint64_t packed = (std::uint64_t{offset >> shift} << 4) | length;
    const auto field = host_address_length(offset, bytes, any_size);
    // The field may take 31 bits and no more, as bit 31 of the second word belongs to the tile.
    if (packed > 0x7FFFFFFF) {
      FUZZ_CHECK(!field);
      FUZZ_CHECK_ERROR(field, e == ExchangeError::HostPacket());
    } else {
      FUZZ_CHECK(field && *field == packed);
    }
  }
  // A long packet's offset always fits, since 0xFFFFFFC0 packs to 0x3FFFFFF0. A short one fails
  // from offset 0x20000000, which packs to 0x80000000.
  const bool packed_ok =
      size && (*size == HostPacketSize::Long || (std::uint64_t{offset >> 2} << 4 | (bytes >> 2)) <= 0x7FFFFFFF);

  const auto to_tile = host_to_tile_packet(tile, tile_address, offset, bytes);
  FUZZ_CHECK(to_tile.has_value() == (tile_ok && window_ok && packed_ok));
  if (!to_tile) {
    FUZZ_CHECK_ERROR(to_tile, e == ExchangeError::HostPacket());
  } else {
    // The mask takes the top six bits and bit 9. Bit 26 is already set in both patterns, so a tile
    // from 2048 up, whose route reaches that bit, does not change the result.
    FUZZ_CHECK((to_tile->word0 & 0xFC000200) == (*size == HostPacketSize::Long ? 0xEC000200u : 0xCC000200u));
    // The low nine bits hold the unit within the window, so tile address 0x50040 is stored as 2.
    FUZZ_CHECK(bits(to_tile->word0, 10, 5) == 0 && bits(to_tile->word0, 0, 9) == (tile_address - WINDOW_BEGIN) / 32);
    check_route_and_length(*to_tile, tile, offset, bytes, *size);
  }

  const auto to_host = tile_to_host_packet(tile, offset, bytes);
  // This direction is given no tile address, so the window has no part in whether it succeeds.
  FUZZ_CHECK(to_host.has_value() == (tile_ok && packed_ok));
  if (!to_host) {
    FUZZ_CHECK_ERROR(to_host, e == ExchangeError::HostPacket());
  } else {
    FUZZ_CHECK(to_host->word0 ==
               ((*size == HostPacketSize::Long ? 0xA0000000u : 0x80000000u) | host_route_word0(tile)));
    check_route_and_length(*to_host, tile, offset, bytes, *size);
  }

  // A zero-byte read takes neither offset nor length. Its second word is therefore the route
  // alone, and just the tile and the window can make it fail.
  const auto zero = zero_byte_read_packet(tile, tile_address);
  FUZZ_CHECK(zero.has_value() == (tile_ok && window_ok));
  if (!zero) {
    FUZZ_CHECK_ERROR(zero, e == ExchangeError::HostPacket());
  } else {
    FUZZ_CHECK(zero->word0 == (0xCC000200u | host_route_word0(tile) | (tile_address - WINDOW_BEGIN) / 32));
    FUZZ_CHECK(zero->word1 == host_route_word1(tile));
  }

  const auto mux = host_mux_for_tile(tile);
  const auto hierarchy = host_hierarchy(tile);
  FUZZ_CHECK(mux.has_value() == tile_ok && hierarchy.has_value() == tile_ok);
  if (tile_ok) {
    // The mask 0x3D drops bit 1 and everything above bit 5, so many tiles share one mux. Tile 67
    // is 0x43, which leaves 1 and gives 0x601.
    FUZZ_CHECK(*mux == 0x600u + (tile & 0x3Du) && *mux <= 0x63D);
    FUZZ_CHECK(hierarchy->xreq_physical_tile == (tile & 0x3D) && hierarchy->target_physical_tile == tile);
  } else {
    FUZZ_CHECK_ERROR(mux, e == ExchangeError::HostPacket());
    FUZZ_CHECK_ERROR(hierarchy, e == ExchangeError::HostPacket());
  }
}

// ---------------------------------------------------------------------------
// Transfers
// ---------------------------------------------------------------------------

// The chunk lengths of a transfer: the page, alignment and size rules.
std::vector<std::uint32_t> expected_lengths(std::uint32_t offset, std::uint32_t bytes, std::uint32_t long_max) {
  // Predicts the chunks apart from the planner. With offset 32, 200 bytes and a maximum of 256, it
  // gives 32 bytes to reach the 64-byte boundary, then 128, then the last 40.
  std::vector<std::uint32_t> lengths;
  // Held in 64 bits so that a transfer running past the top of the 32-bit range does not wrap to a
  // low offset.
  std::uint64_t host = offset;
  while (bytes != 0) {
    // A chunk ends at the 4096-byte page boundary at the latest, even when more bytes remain.
    const auto available = static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes, 4096 - (host & 0xFFF)));
    std::uint32_t count = 0;
    // Long chunks need an aligned offset and are rounded down to 64 bytes. Otherwise a remainder
    // of up to 60 bytes goes whole, and a larger one gives up 32. From offset 4, steps of 32 never
    // reach a 64-byte boundary, so short chunks go on to the end of the page.
    if (host % 64 == 0 && available >= 64)
      count = std::min(available, long_max) / 64 * 64;
    else
      count = available <= 60 ? available : 32;
    lengths.push_back(count);
    host += count;
    bytes -= count;
  }
  return lengths;
}

// Checks a plan of either direction; returns it when it succeeded.
std::optional<std::vector<HostTransferChunk>> check_plan(bool to_tile, std::uint16_t tile, std::uint32_t tile_address,
                                                         std::uint32_t offset, std::uint32_t bytes) {
  const auto plan = to_tile ? plan_host_to_tile(tile, tile_address, offset, bytes)
                            : plan_tile_to_host(tile, tile_address, offset, bytes);
  FUZZ_TRACE("plan_%s(%u, 0x%X, 0x%X, 0x%X): %s", to_tile ? "host_to_tile" : "tile_to_host", tile, tile_address, offset,
             bytes, plan ? "ok" : "error");
  // Planning must be repeatable: equal arguments give an equal plan or an equal error.
  FUZZ_CHECK(plan == (to_tile ? plan_host_to_tile(tile, tile_address, offset, bytes)
                              : plan_tile_to_host(tile, tile_address, offset, bytes)));
  // The explanation names a check exactly when the plan fails.
  FUZZ_CHECK((to_tile ? explain_plan_host_to_tile(tile, tile_address, offset, bytes)
                      : explain_plan_tile_to_host(tile, tile_address, offset, bytes))
                 .has_value() == !plan);
  // The tile address needs 32-byte alignment towards the tile, where headers name window units,
  // but just 4-byte alignment towards the host. An empty transfer is refused in both directions.
  const bool arguments_ok = bytes != 0 && bytes % 4 == 0 && tile_address % (to_tile ? 32 : 4) == 0 && offset % 4 == 0;
  if (!plan) {
    FUZZ_CHECK_ERROR(plan, e == ExchangeError::HostPacket());
  }
  if (!arguments_ok || tile > 0xFFF) {
    FUZZ_CHECK(!plan);
    return std::nullopt;
  }
  // The sums are made in 64 bits so that an overflow shows. A transfer that ends exactly at
  // 0x100000000 already counts as too long.
  const bool fits = std::uint64_t{tile_address} + bytes <= 0xFFFFFFFF && std::uint64_t{offset} + bytes <= 0xFFFFFFFF;
  if (!fits) FUZZ_CHECK(!plan);
  if (!plan) {
    // Only a header can have failed: some chunk must be one its builder refuses.
    if (fits) {
      // Replays the expected chunks through the packet builder until one is refused. For instance,
      // 64 bytes to a tile from host offset 0xFC4 start with 60 bytes up to the page end, which
      // puts the second chunk off the 32-byte unit.
      bool refused = false;
      std::uint32_t tile_at = tile_address;
      std::uint32_t host_at = offset;
      for (const std::uint32_t length : expected_lengths(offset, bytes, to_tile ? 1024 : 256)) {
        const bool ok = to_tile ? host_to_tile_packet(tile, tile_at, host_at, length).has_value()
                                : tile_to_host_packet(tile, host_at, length).has_value();
        if (!ok) {
          refused = true;
          break;
        }
        tile_at += length;
        host_at += length;
      }
      FUZZ_CHECK(refused);
    }
    return std::nullopt;
  }

  const std::vector<HostTransferChunk>& chunks = *plan;
  // The lengths are predicted independently and compared one by one. Long chunks go up to 1024
  // bytes towards the tile and up to 256 towards the host.
  const std::vector<std::uint32_t> lengths = expected_lengths(offset, bytes, to_tile ? 1024 : 256);
  FUZZ_CHECK(chunks.size() == lengths.size());
  std::uint64_t total = 0;
  std::uint32_t tile_at = tile_address;
  std::uint32_t host_at = offset;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    const HostTransferChunk& chunk = chunks[i];
    FUZZ_CHECK(chunk.bytes == lengths[i] && chunk.bytes != 0 && chunk.bytes % 4 == 0);
    FUZZ_CHECK(chunk.bytes <= (to_tile ? 1024u : 256u));
    // The running addresses show that the chunks follow each other without a gap or an overlap, on
    // both the tile's side and the host's.
    FUZZ_CHECK(chunk.tile_address == tile_at && chunk.host_offset == host_at);
    // The first and last bytes must share a page; `bytes` was checked to be nonzero above, so the
    // subtraction cannot step back before the chunk.
    FUZZ_CHECK(chunk.host_offset / 4096 == (chunk.host_offset + chunk.bytes - 1) / 4096);
    const auto header = to_tile ? host_to_tile_packet(tile, chunk.tile_address, chunk.host_offset, chunk.bytes)
                                : tile_to_host_packet(tile, chunk.host_offset, chunk.bytes);
    // A chunk's header must be the one the packet builder gives for that chunk alone, so headers
    // from the plan still include their stream-end bits.
    FUZZ_CHECK(header && *header == chunk.header);
    total += chunk.bytes;
    tile_at += chunk.bytes;
    host_at += chunk.bytes;
  }
  FUZZ_CHECK(total == bytes);
  return chunks;
}

// Towards the host, half of the tile addresses are whole words up to 0x100000, since that
// direction is not bound to the window. The returned plan is not needed here, as check_plan does
// the checking.
void transfer(FuzzedDataProvider& input, bool to_tile) {
  const std::uint16_t tile = pick_tile(input);
  const std::uint32_t tile_address = to_tile               ? window_address(input)
                                     : input.ConsumeBool() ? 4 * input.ConsumeIntegralInRange<std::uint32_t>(0, 0x40000)
                                                           : edgy_u32(input);
  const std::uint32_t offset = host_offset(input);
  const std::uint32_t bytes = transfer_bytes(input);
  check_plan(to_tile, tile, tile_address, offset, bytes);
}

// ---------------------------------------------------------------------------
// Wrappers
// ---------------------------------------------------------------------------

std::vector<std::uint32_t> operation_words(FuzzedDataProvider& input) {
  // About a quarter of the words are the return instruction, so it also turns up in the middle of
  // an operation, where the wrappers must treat it as an ordinary word.
  std::vector<std::uint32_t> words(input.ConsumeIntegralInRange<std::size_t>(0, 10));
  for (auto& word : words) {
    word = input.ConsumeIntegralInRange<unsigned>(0, 3) == 0 ? ROW_RETURN_INSTRUCTION
                                                             : input.ConsumeIntegral<std::uint32_t>();
  }
  // Half of the nonempty operations are made to end in the return, as the wrappers require; the
  // rest mostly exercise the refusal.
  if (!words.empty() && input.ConsumeBool()) words.back() = ROW_RETURN_INSTRUCTION;
  return words;
}

// Checks the wrappers on one operation, either random words or a whole assembled program. The
// wrappers drop the operation's final return, put a prologue before the rest and a completion
// after it, and leave the operation itself unchanged.
void check_wrappers(std::uint16_t tile, std::span<const std::uint32_t> operation, std::uint32_t entry_sync,
                    std::uint32_t xreq_address) {
  const std::vector<std::uint32_t> before(operation.begin(), operation.end());
  const bool ends_ok = !operation.empty() && operation.back() == ROW_RETURN_INSTRUCTION;
  const bool tile_ok = tile <= 0xFFF;
  const std::span<const std::uint32_t> body = ends_ok ? operation.first(operation.size() - 1) : operation;

  // The three plain wrappers differ just in their entry sync word, so one check serves them. The
  // missing return is reported before a bad tile, so an operation with both faults gives the
  // schedule error.
  const auto check_wrapped = [&](const std::expected<std::vector<std::uint32_t>, ExchangeError>& wrapped,
                                 std::uint32_t sync) {
    if (!ends_ok) {
      FUZZ_CHECK(!wrapped);
      FUZZ_CHECK_ERROR(wrapped, e == ExchangeError::Schedule("host target operation return"));
      return;
    }
    if (!tile_ok) {
      FUZZ_CHECK(!wrapped);
      FUZZ_CHECK_ERROR(wrapped, e == ExchangeError::HostPacket());
      return;
    }
    FUZZ_CHECK_OK(wrapped);
    const std::vector<std::uint32_t>& words = *wrapped;
    // Three words go in front and four behind while the return is dropped, which makes a net
    // growth of six.
    FUZZ_CHECK(words.size() == operation.size() + 6);
    // By the setzi and put layouts, these two words load the tile's mux number into register 8 and
    // put it in special register 0xA0. The completion does the same with 0x640, outside the range
    // of 0x600 to 0x63D that tiles use.
    FUZZ_CHECK(words[0] == setzi_m(8, 0x600u + (tile & 0x3Du)) && words[1] == 0x438080A0u && words[2] == sync);
    FUZZ_CHECK(std::equal(body.begin(), body.end(), words.begin() + 3));
    // The temporary vector lives until the whole expression has been evaluated, so its iterator
    // stays valid during the comparison.
    FUZZ_CHECK(std::equal(words.end() - 4, words.end(),
                          std::vector<std::uint32_t>{0x41800007, 0x19800640, 0x438080A0, 0x43A00000}.begin()));
  };
  check_wrapped(wrap_host_operation(tile, operation, entry_sync), entry_sync);
  check_wrapped(wrap_host_xreq_operation(tile, operation), SYNC_HOST_INSTRUCTION);
  check_wrapped(wrap_host_target_operation(tile, operation), SYNC_ALL_INSTRUCTION);

  // The combined form slips a send of its own into the body. Its errors have a fixed order: the
  // return first, then the prefix, the tile, and last the reach of the send. A one-word body for
  // tile 0x1000 therefore reports the prefix.
  const auto combined = wrap_combined_host_operation(tile, operation, xreq_address);
  if (!ends_ok) {
    FUZZ_CHECK(!combined);
    FUZZ_CHECK_ERROR(combined, e == ExchangeError::Schedule("local host operation return"));
  } else if (body.size() < 2 || xreq_address % 8 != 0) {
    FUZZ_CHECK(!combined);
    FUZZ_CHECK_ERROR(combined, e == ExchangeError::Schedule("local host operation prefix"));
  } else if (!tile_ok) {
    FUZZ_CHECK(!combined);
    FUZZ_CHECK_ERROR(combined, e == ExchangeError::HostPacket());
  } else if (xreq_address >= 0x100000) {
    FUZZ_CHECK(!combined);
    FUZZ_CHECK_ERROR(combined, e == ExchangeError::Schedule("send instruction operand"));
  } else {
    FUZZ_CHECK_OK(combined);
    const std::vector<std::uint32_t>& words = *combined;
    // One word more than the plain wrappers give, for the inserted send.
    FUZZ_CHECK(words.size() == operation.size() + 7);
    FUZZ_CHECK(words[0] == setzi_m(8, 0x600u + (tile & 0x3Du)) && words[1] == 0x438080A0u &&
               words[2] == SYNC_HOST_INSTRUCTION);
    // The body's first two words keep their place at the front and the send of two words from
    // `xreq_address` comes right after them, which is why a body needs at least two words.
    FUZZ_CHECK(words[3] == body[0] && words[4] == body[1]);
    FUZZ_CHECK((words[5] & LONG_OPCODE_MASK) == SEND_OPCODE && send_base_address(words[5]) == xreq_address &&
               instruction_advance(words[5]) == 2 && bits(words[5], 0, 3) == 3);
    FUZZ_CHECK(std::equal(body.begin() + 2, body.end(), words.begin() + 6));
    FUZZ_CHECK(std::equal(words.end() - 4, words.end(),
                          std::vector<std::uint32_t>{0x41800007, 0x19800640, 0x438080A0, 0x43A00000}.begin()));
  }
  FUZZ_CHECK(std::equal(before.begin(), before.end(), operation.begin()));

  // The completion can be appended to any words, even none, and with no return at the end. It is
  // the wrappers' tail without the closing branch.
  std::vector<std::uint32_t> completed(before);
  append_local_host_completion(completed);
  FUZZ_CHECK(completed.size() == before.size() + 3 && std::equal(before.begin(), before.end(), completed.begin()));
  FUZZ_CHECK(completed[before.size()] == 0x41800007 && completed[before.size() + 1] == 0x19800640 &&
             completed[before.size() + 2] == 0x438080A0);
}

// ---------------------------------------------------------------------------
// Assemblers
// ---------------------------------------------------------------------------

bool has_sync(const std::vector<std::uint32_t>& words) {
  // Looks for the two sync words that the wrappers put in front of an operation. The target
  // programs must contain neither, as the wrapper provides the one they start on.
  return std::find(words.begin(), words.end(), SYNC_ALL_INSTRUCTION) != words.end() ||
         std::find(words.begin(), words.end(), SYNC_HOST_INSTRUCTION) != words.end();
}

void xreq_program(std::uint16_t tile, std::uint32_t address) {
  const auto program = assemble_host_xreq_program(tile, address);
  FUZZ_CHECK(program == assemble_host_xreq_program(tile, address));
  // An explanation exists exactly for packet errors. When the program fails because a send cannot
  // reach its address, the explanation stays empty.
  FUZZ_CHECK(explain_host_xreq_program(tile, address).has_value() ==
             (!program && program.error() == ExchangeError::HostPacket()));
  // The tile's place in the bitmap: two places for each group of 64 tiles, chosen by bit 1 of the
  // tile. Tile 130 gives 2 * 2 + 1 = 5.
  const std::uint32_t index = 2u * (tile >> 6u) + ((tile >> 1u) & 1u);
  if (tile > 0xFFF || address % 8 != 0) {
    FUZZ_CHECK(!program);
    FUZZ_CHECK_ERROR(program, e == ExchangeError::HostPacket());
    return;
  }
  // The bitmap has 56 places, 24 in the first word and 32 in the second. Tiles from 1792 up fall
  // beyond them.
  if (index >= 56) {
    // No position in the bitmap: refused, or at least no other tile's bit set.
    if (program)
      FUZZ_CHECK(program->packet_words.size() == 2 && program->packet_words[0] == 0 && program->packet_words[1] == 0);
    else
      FUZZ_CHECK_ERROR(program,
                       e == ExchangeError::HostPacket() || e == ExchangeError::Schedule("send instruction operand"));
    return;
  }
  if (address >= 0x100000) {
    FUZZ_CHECK(!program);
    FUZZ_CHECK_ERROR(program, e == ExchangeError::Schedule("send instruction operand"));
    return;
  }
  FUZZ_CHECK_OK(program);
  FUZZ_CHECK(program->instructions.size() == 2 && program->instructions[1] == ROW_RETURN_INSTRUCTION);
  const std::uint32_t send = program->instructions[0];
  // One send covers both packet words, hence the advance of 2.
  FUZZ_CHECK((send & LONG_OPCODE_MASK) == SEND_OPCODE && send_base_address(send) == address &&
             instruction_advance(send) == 2 && bits(send, 0, 3) == 3);
  FUZZ_CHECK(program->packet_words.size() == 2);
  const std::uint32_t word0 = program->packet_words[0];
  const std::uint32_t word1 = program->packet_words[1];
  // The top eight bits of the first word are not part of the bitmap and must stay clear. Exactly
  // one bit may be set over both words, so tile 130 gives 0x20 in the first and 0 in the second.
  FUZZ_CHECK((word0 & 0xFF000000u) == 0);
  FUZZ_CHECK(std::popcount(word0) + std::popcount(word1) == 1);
  FUZZ_CHECK(index < 24 ? word0 == 1u << index : word1 == 1u << (index - 24));
}

void command_read(std::uint32_t address, std::uint32_t destination, std::uint32_t offset) {
  const auto program = assemble_host_command_read_program(address, destination, offset);
  FUZZ_CHECK(program == assemble_host_command_read_program(address, destination, offset));
  FUZZ_CHECK(explain_host_command_read_program(address, destination, offset).has_value() ==
             (!program && program.error() == ExchangeError::HostPacket()));
  // The request is a four-byte packet to tile 0, so a destination off the window, a misaligned
  // offset or one too high for a short packet makes the whole program fail.
  const auto request = host_to_tile_packet(0, destination, offset, 4);
  if (address % 8 != 0 || !request) {
    FUZZ_CHECK(!program);
    FUZZ_CHECK_ERROR(program, e == ExchangeError::HostPacket());
    return;
  }
  // The program sends from `address` and from `address` + 8, so both must be in reach. The second
  // test is needed because the sum wraps: 0xFFFFFFF8 + 8 is 0 in 32 bits.
  if (address + 8 >= 0x100000 || address >= 0x100000) {
    FUZZ_CHECK(!program);
    FUZZ_CHECK_ERROR(program, e == ExchangeError::Schedule("send instruction operand"));
    return;
  }
  FUZZ_CHECK_OK(program);
  const std::vector<std::uint32_t>& words = program->instructions;
  FUZZ_CHECK(words.size() == 15);
  // By the setzi and put layouts, 0x19800600 loads 0x600, the mux of tile 0, into register 8, and
  // 0x19800001 loads 1. The puts then write special registers 0xA0 and 0xA6.
  const std::uint32_t fixed[] = {0x19800600, 0x438080A0, 0x4180000F, 0x19800001, 0x438080A6};
  FUZZ_CHECK(std::equal(std::begin(fixed), std::end(fixed), words.begin()));
  // Sends take word numbers, so the byte addresses are divided by 4. The two sends of two words
  // cover the four packet words.
  FUZZ_CHECK(words[5] == *encode_send(1, 3, address / 4) && words[6] == *encode_send(1, 3, (address + 8) / 4));
  FUZZ_CHECK(words[7] == PROGRAM_SYNC && words[8] == 0x41800007 && words[9] == 0x19800640 && words[10] == 0x438080A0);
  FUZZ_CHECK(words[11] == ROW_ENTRY_INSTRUCTION && words[12] == delay(0x48));
  FUZZ_CHECK(words[13] == *encode_send(0, 3, destination / 4) && words[14] == ROW_RETURN_INSTRUCTION);
  // The words 1 and 0 are the bitmap for tile 0, followed by the request's header. The extra
  // parentheses keep the preprocessor from splitting the macro's argument at the commas inside the
  // braces.
  FUZZ_CHECK((program->packet_words == std::vector<std::uint32_t>{1, 0, request->word0, request->word1}));
}

void host_to_tile_program(FuzzedDataProvider& input) {
  const std::uint16_t tile = pick_tile(input);
  const std::uint32_t tile_address = window_address(input);
  const std::uint32_t offset = host_offset(input);
  const std::uint32_t bytes = transfer_bytes(input);
  const std::uint32_t address = packet_address(input);
  const auto program = assemble_host_to_tile_target_program(tile, tile_address, offset, bytes, address);
  FUZZ_TRACE("assemble_host_to_tile_target_program(%u, 0x%X, 0x%X, 0x%X, 0x%X): %s", tile, tile_address, offset, bytes,
             address, program ? "ok" : "error");
  FUZZ_CHECK(explain_host_to_tile_target_program(tile, tile_address, offset, bytes, address).has_value() ==
             (!program && program.error() == ExchangeError::HostPacket()));
  // Planning is checked separately with the same arguments, and the program must fail with a
  // packet error whenever the plan does. The chunks then serve as the reference for the packet
  // words.
  const auto chunks = check_plan(true, tile, tile_address, offset, bytes);
  if (!chunks) {
    FUZZ_CHECK(!program);
    FUZZ_CHECK_ERROR(program, e == ExchangeError::HostPacket());
    return;
  }
  if (address % 8 != 0 || address >= 0x100000) {
    FUZZ_CHECK(!program);
    // Misalignment is reported ahead of the send's reach, so 0x100004 gives the packet error and
    // 0x100008 the schedule error.
    FUZZ_CHECK_ERROR(program, e == (address % 8 != 0 ? ExchangeError::HostPacket()
                                                     : ExchangeError::Schedule("send instruction operand")));
    return;
  }
  FUZZ_CHECK_OK(program);
  const std::size_t n = chunks->size();
  const std::vector<std::uint32_t>& words = program->instructions;
  // Two setup words, one send, n - 1 send-offs, the sync and the return. Three chunks give seven
  // words, with the send-offs at 3 and 4.
  FUZZ_CHECK(words.size() == n + 4);
  // The first word loads the payload's length in words. With at most 0x100000 bytes this is
  // 0x40000 or less, so it fits the 20-bit immediate.
  FUZZ_CHECK(words[0] == setzi_m(8, bytes / 4) && words[1] == 0x438080A6 &&
             words[2] == *encode_send(1, 3, address / 4));
  for (std::size_t i = 3; i < n + 2; ++i) FUZZ_CHECK(words[i] == send_off(1, 3, 0));
  FUZZ_CHECK(words[n + 2] == PROGRAM_SYNC && words[n + 3] == ROW_RETURN_INSTRUCTION && !has_sync(words));
  FUZZ_CHECK(program->packet_words.size() == 2 * n);
  for (std::size_t i = 0; i < n; ++i) {
    const HostPacketHeader& header = (*chunks)[i].header;
    const std::uint32_t word0 = program->packet_words[2 * i];
    // The headers form one stream, so the stream-end bits are kept in the last header and cleared
    // in those before it.
    FUZZ_CHECK(word0 == (i + 1 == n ? header.word0 : header.word0 & ~HOST_TO_TILE_STREAM_END_BITS));
    FUZZ_CHECK(program->packet_words[2 * i + 1] == header.word1);
  }
  // The advance of the stream's sends covers every header's two words.
  std::uint32_t header_words = 0;
  for (const std::uint32_t word : words) {
    // Sends start with 0x78 and send-offs with 0x70, and this mask accepts both.
    if ((word & 0xF0000000u) == 0x70000000u) header_words += instruction_advance(word);
  }
  FUZZ_CHECK(header_words == 2 * n);

  // The finished program ends in a return and its arguments were accepted above, so this takes the
  // wrappers through their successful paths with real words.
  check_wrappers(tile, words, SYNC_ALL_INSTRUCTION, address);
}

void tile_to_host_program(FuzzedDataProvider& input) {
  const std::uint16_t tile = pick_tile(input);
  // The first choice runs from 0xFFC00 to 0x100004, so that payloads often start in reach of a
  // send and run past it.
  const std::uint32_t tile_address =
      input.ConsumeBool() ? 4 * input.ConsumeIntegralInRange<std::uint32_t>(0x3FF00, 0x40001) : window_address(input);
  const std::uint32_t offset = host_offset(input);
  const std::uint32_t bytes = transfer_bytes(input);
  // 0xFFFFFFF8 is aligned to 8, but a single header of 8 bytes already takes the closing packet's
  // address to 0x100000000, so the overflow is tried often.
  const std::uint32_t address = input.ConsumeBool() ? 0xFFFFFFF8u : packet_address(input);
  const std::uint32_t command = window_address(input);
  const auto program = assemble_tile_to_host_target_program(tile, tile_address, offset, bytes, address, command);
  FUZZ_TRACE("assemble_tile_to_host_target_program(%u, 0x%X, 0x%X, 0x%X, 0x%X, 0x%X): %s", tile, tile_address, offset,
             bytes, address, command, program ? "ok" : "error");
  FUZZ_CHECK(explain_tile_to_host_target_program(tile, tile_address, offset, bytes, address, command).has_value() ==
             (!program && program.error() == ExchangeError::HostPacket()));
  const auto chunks = check_plan(false, tile, tile_address, offset, bytes);
  if (!chunks) {
    FUZZ_CHECK(!program);
    FUZZ_CHECK_ERROR(program, e == ExchangeError::HostPacket());
    return;
  }
  const std::size_t n = chunks->size();
  // The closing packet lies right after the n headers of 8 bytes each. The sum is made in 64 bits
  // so that it can be compared with the 32-bit limit.
  const std::uint64_t close_address = std::uint64_t{address} + 8 * n;
  const auto close = zero_byte_read_packet(tile, command);
  if (address % 8 != 0 || close_address > 0xFFFFFFFF || !close) {
    FUZZ_CHECK(!program);
    FUZZ_CHECK_ERROR(program, e == ExchangeError::HostPacket());
    return;
  }
  // Once the packets are valid, the remaining failure is a send whose address is out of reach: a
  // header, a payload or the closing packet.
  bool encodable = close_address < 0x100000;
  for (std::size_t i = 0; i < n; ++i) {
    encodable = encodable && address + 8 * i < 0x100000 && (*chunks)[i].tile_address < 0x100000;
  }
  if (!encodable) {
    FUZZ_CHECK(!program);
    FUZZ_CHECK_ERROR(program, e == ExchangeError::Schedule("send instruction operand"));
    return;
  }
  FUZZ_CHECK_OK(program);
  const std::vector<std::uint32_t>& words = program->instructions;
  // Two setup words, a header send and a payload send for each chunk, then the delay, the closing
  // send, the sync and the return.
  FUZZ_CHECK(words.size() == 2 * n + 6);
  FUZZ_CHECK(words[0] == setzi_m(8, 1) && words[1] == 0x438080A6);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t header_send = words[2 + 2 * i];
    const std::uint32_t payload_send = words[3 + 2 * i];
    FUZZ_CHECK((header_send & LONG_OPCODE_MASK) == SEND_OPCODE && (payload_send & LONG_OPCODE_MASK) == SEND_OPCODE);
    FUZZ_CHECK(send_base_address(header_send) == address + 8 * i && instruction_advance(header_send) == 2);
    FUZZ_CHECK(send_base_address(payload_send) == (*chunks)[i].tile_address);
    // A chunk of 256 bytes is 64 words, the most that the six-bit count of one send can cover, so
    // each payload needs a single send.
    FUZZ_CHECK(instruction_advance(payload_send) == (*chunks)[i].bytes / 4);
    FUZZ_CHECK(bits(header_send, 0, 3) == 3 && bits(payload_send, 0, 3) == 3);
  }
  FUZZ_CHECK(words[2 * n + 2] == delay(1));
  FUZZ_CHECK(words[2 * n + 3] == *encode_send(1, 3, static_cast<std::uint32_t>(close_address) / 4));
  FUZZ_CHECK(words[2 * n + 4] == PROGRAM_SYNC && words[2 * n + 5] == ROW_RETURN_INSTRUCTION && !has_sync(words));
  FUZZ_CHECK(program->packet_words.size() == 2 * n + 2);
  for (std::size_t i = 0; i < n; ++i) {
    FUZZ_CHECK(program->packet_words[2 * i] == (*chunks)[i].header.word0 &&
               program->packet_words[2 * i + 1] == (*chunks)[i].header.word1);
  }
  // The closing packet is a zero-byte read aimed at the command address, stored after the last
  // chunk's header.
  FUZZ_CHECK(program->packet_words[2 * n] == close->word0 && program->packet_words[2 * n + 1] == close->word1);

  // The instruction builder, given the planned chunks and both addresses, must give the same words
  // as the full assembler.
  const auto again = tile_to_host_target_instructions(*chunks, address, static_cast<std::uint32_t>(close_address));
  FUZZ_CHECK(again && *again == words);
  check_wrappers(tile, words, SYNC_ALL_INSTRUCTION, address);
}

// Chunks of any shape: the instructions either come out whole or the error is a documented one.
void raw_tile_to_host_instructions(FuzzedDataProvider& input) {
  // These chunks need not come from a plan, so they may be empty, misaligned, oversized or
  // unrelated to each other.
  std::vector<HostTransferChunk> chunks(input.ConsumeIntegralInRange<std::size_t>(0, 6));
  bool sendable = true;
  for (HostTransferChunk& chunk : chunks) {
    chunk.tile_address =
        input.ConsumeBool() ? 4 * input.ConsumeIntegralInRange<std::uint32_t>(0, 0x40001) : edgy_u32(input);
    chunk.bytes = input.ConsumeBool() ? input.ConsumeIntegralInRange<std::uint32_t>(0, 260) : edgy_u32(input);
    chunk.host_offset = edgy_u32(input);
    // Values in braces are evaluated from left to right, so the two header words are drawn in a
    // fixed order.
    chunk.header = {input.ConsumeIntegral<std::uint32_t>(), input.ConsumeIntegral<std::uint32_t>()};
    sendable = sendable && chunk.bytes >= 4 && chunk.bytes % 4 == 0 && chunk.tile_address % 4 == 0;
  }
  const std::uint32_t address = packet_address(input);
  const std::uint32_t close = packet_address(input);
  const auto words = tile_to_host_target_instructions(chunks, address, close);
  // Missing chunks, a misaligned packet address and lengths or tile addresses off a word are
  // packet errors, and they are reported before any operand that a send cannot hold.
  if (chunks.empty() || address % 8 != 0 || !sendable) {
    FUZZ_CHECK(!words);
    FUZZ_CHECK_ERROR(words, e == ExchangeError::HostPacket());
    return;
  }
  if (!words) {
    FUZZ_CHECK_ERROR(words, e == ExchangeError::Schedule("send instruction operand"));
    return;
  }
  FUZZ_CHECK(words->size() == 2 * chunks.size() + 6);
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    // Success proves that no length was cut to fit: a chunk above 256 bytes needs more than 64
    // words and must have been refused.
    FUZZ_CHECK(chunks[i].bytes <= 256 && instruction_advance((*words)[3 + 2 * i]) == chunks[i].bytes / 4);
  }
}

}  // namespace

// Runs up to eight operations on one input, fewer than in a target of single instructions, since
// one of them can plan and check a whole transfer. When the data runs out, the draws fall to the
// low end of their ranges.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  for (int step = 0; step < 8 && input.remaining_bytes() > 0; ++step) {
    switch (input.ConsumeIntegralInRange<unsigned>(0, 8)) {
      case 0: check_headers(input); break;
      case 1: transfer(input, true); break;
      case 2: transfer(input, false); break;
      case 3: {
        // The draws are separate statements because C++ leaves the order of evaluating call
        // arguments open; this way the same bytes give the same operation with any compiler.
        const std::uint16_t tile = pick_tile(input);
        const std::vector<std::uint32_t> operation = operation_words(input);
        const auto entry_sync = input.ConsumeIntegral<std::uint32_t>();
        check_wrappers(tile, operation, entry_sync, packet_address(input));
        break;
      }
      case 4: {
        // Half of the tiles are spread over 0 to 0x1001, which brings up those from 1792 that have
        // no place in the bitmap and the first two above 0xFFF.
        const std::uint16_t tile =
            input.ConsumeBool() ? input.ConsumeIntegralInRange<std::uint16_t>(0, 0x1001) : pick_tile(input);
        xreq_program(tile, packet_address(input));
        break;
      }
      case 5: {
        const std::uint32_t address = packet_address(input);
        const std::uint32_t destination = window_address(input);
        command_read(address, destination, host_offset(input));
        break;
      }
      case 6: host_to_tile_program(input); break;
      case 7: tile_to_host_program(input); break;
      default: raw_tile_to_host_instructions(input); break;
    }
  }
  return 0;
}
