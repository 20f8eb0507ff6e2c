// A point-to-point transfer made executable: three words from tile 0 to tile
// 1286, with both buffers patched in and both rows started 100 cycles into
// the exchange.

#include <velquor/velquor.hpp>

#include <cstdio>

namespace {

void print_row(const char* title, const velquor::ExchangeRow& row) {
  std::printf("%s (%u cycles):", title, velquor::plan_event_cycles(row).value_or(0));
  for (const std::uint32_t word : row) std::printf(" %08X", word);
  std::printf("\n");
}

}  // namespace

int main() {
  using namespace velquor;
  const Topology topology = Topology::quarn();
  const auto plan = topology.point_to_point(0, 1286, 3);
  const auto source = topology.physical(0);
  if (!plan || !source) return 1;
  print_row("planned sender  ", plan->sender);
  print_row("planned receiver", plan->receiver);

  // The receiver row learns which tile sends to it, and loses its header.
  auto receiver = finalize_point_receiver(plan->receiver, *source);
  if (!receiver) return 1;
  ExchangeRow sender = plan->sender;
  if (!patch_sender_address(sender, 0x52040) || !patch_receiver_address(*receiver, 0x53080)) return 1;
  if (!offset_plan(sender, 100) || !offset_plan(*receiver, 100)) return 1;

  print_row("ready sender    ", sender);
  print_row("ready receiver  ", *receiver);
}
