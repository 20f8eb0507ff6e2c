// A whole exchange composed and verified: tile 0 multicasts 64 words to
// tiles 1 to 3, tile 3 forwards them to tile 1286, and tile 1286 replies.

#include <velquor/velquor.hpp>

#include <cstdio>
#include <vector>

// Describes three transfers as data, lets compose_exchange turn them into programs indexed by
// tile, and hands those programs and the same description to verify_exchange. Only tile 3's
// program is printed. A refused description, a failed verification or a finding ends in status 1.
int main() {
  using namespace velquor;
  const Topology topology = Topology::quarn();
  // `after` holds indices into this vector: {0} orders "forward" behind "weights", whose words it
  // reads at 0x50000 on tile 3.
  const std::vector<Transfer> transfers = {
      {.name = "weights", .sender = 0, .receivers = {1, 2, 3}, .words = 64, .source = 0x1000, .destination = 0x50000,
       .after = {}},
      {.name = "forward", .sender = 3, .receivers = {1286}, .words = 64, .source = 0x50000, .destination = 0x50000,
       .after = {0}},
      {.name = "reply", .sender = 1286, .receivers = {0}, .words = 16, .source = 0x2000, .destination = 0x50000,
       .after = {}},
  };
  const auto exchange = compose_exchange(topology, transfers);
  if (!exchange) {
    std::fprintf(stderr, "%s\n", exchange.error().message.c_str());
    return 1;
  }
  std::printf("horizon %u, lower bound %u\n", exchange->horizon, exchange->lower_bound);
  for (const std::uint32_t word : exchange->programs[3].words) {
    std::printf("  %08X  %s\n", word, disassemble(word).c_str());
  }
  const auto report = verify_exchange(topology, exchange->programs, ProgramForm::Whole, transfers);
  if (!report || !report->clean()) return 1;
  std::printf("verified: %zu sends, %zu receives, no findings\n", report->sends.size(), report->receives.size());
}
