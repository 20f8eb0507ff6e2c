// Host transfers for logical tile 100: the host writes 0x440 bytes into the
// tile, and the tile writes 0x200 bytes back. The request that names the
// target tile is sent once by its request tile, and once more from inside the
// target's own program (the combined form).

#include <velquor/velquor.hpp>

#include <cstdio>
#include <iostream>
#include <span>

namespace {

void print_program(const char* title, std::span<const std::uint32_t> words) {
  std::printf("%s:\n", title);
  for (const std::uint32_t word : words) std::printf("  %08X\n", word);
}

// Packet word i belongs at byte address packet_address + 4 * i.
void print_packet_area(const char* title, std::uint32_t packet_address, std::span<const std::uint32_t> words) {
  std::printf("%s:\n", title);
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::printf("  [0x%05X] %08X\n", static_cast<unsigned>(packet_address + 4 * i), words[i]);
  }
}

int fail(const velquor::ExchangeError& error) {
  std::cerr << "host transfer failed: " << error << '\n';
  return 1;
}

}  // namespace

int main() {
  using namespace velquor;
  const Topology topology = Topology::quarn();
  const auto target = topology.physical(100);
  if (!target) return fail(target.error());
  const auto hierarchy = host_hierarchy(*target);
  if (!hierarchy) return fail(hierarchy.error());

  constexpr std::uint32_t request_area = 0x50120;
  constexpr std::uint32_t write_area = 0x50160;
  constexpr std::uint32_t read_area = 0x50180;
  constexpr std::uint32_t command_address = 0x501C0;

  // The request bitmap, sent by the request tile.
  const auto request = assemble_host_xreq_program(*target, request_area);
  if (!request) return fail(request.error());
  const auto request_program = wrap_host_xreq_operation(hierarchy->xreq_physical_tile, request->instructions);
  if (!request_program) return fail(request_program.error());

  // Host to tile: 0x440 bytes land at 0x50200 in the tile's exchange window.
  const auto write = assemble_host_to_tile_target_program(*target, 0x50200, 0x40, 0x440, write_area);
  if (!write) return fail(write.error());
  const auto write_program = wrap_host_target_operation(*target, write->instructions);
  if (!write_program) return fail(write_program.error());

  // Tile to host: 0x200 bytes from 0x52000, with the request in the same program.
  const auto read = assemble_tile_to_host_target_program(*target, 0x52000, 0x1000, 0x200, read_area, command_address);
  if (!read) return fail(read.error());
  const auto read_program = wrap_combined_host_operation(*target, read->instructions, request_area);
  if (!read_program) return fail(read_program.error());

  std::printf("target tile 0x%03X, request tile 0x%03X\n", *target, hierarchy->xreq_physical_tile);
  print_program("request tile: send the request", *request_program);
  print_packet_area("request packet words", request_area, request->packet_words);
  print_program("target tile: receive from the host", *write_program);
  print_packet_area("host-to-tile packet words", write_area, write->packet_words);
  print_program("target tile: request and send to the host", *read_program);
  print_packet_area("tile-to-host packet words", read_area, read->packet_words);
}
