// A relay: tile 736 receives 64 words multicast from tile 0 and forwards them
// to tile 1286. Tile 736 plays two roles in one exchange, so its receiver row
// and its sender row are laid onto one timeline by the program builder.

#include <velquor/velquor.hpp>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <span>
#include <vector>

namespace {

void print_program(const char* title, std::span<const std::uint32_t> words) {
  std::printf("%s (%u cycles):\n", title, velquor::plan_event_cycles(words).value_or(0));
  for (const std::uint32_t word : words) std::printf("  %08X\n", word);
}

std::uint32_t horizon(const velquor::MulticastPlan& plan) {
  std::uint32_t longest = velquor::plan_event_cycles(plan.sender).value_or(0);
  for (const auto& row : plan.receivers) longest = std::max(longest, velquor::plan_event_cycles(row).value_or(0));
  return longest;
}

int fail(const velquor::ExchangeError& error) {
  std::cerr << "relay failed: " << error << '\n';
  return 1;
}

}  // namespace

int main() {
  using namespace velquor;
  const Topology topology = Topology::quarn();
  constexpr std::uint32_t words = 64;
  constexpr std::uint32_t source_buffer = 0x52000;  // in tile 0
  constexpr std::uint32_t relay_buffer = 0x50000;   // in tile 736, inside its receive window
  constexpr std::uint32_t final_buffer = 0x51000;   // in tile 1286

  const std::uint16_t first_receivers[] = {736};
  auto first = topology.multicast(0, first_receivers, words, 0);
  if (!first) return fail(first.error());
  // The second transfer starts once every row of the first has finished.
  const std::uint16_t second_receivers[] = {1286};
  auto second = topology.multicast(736, second_receivers, words, horizon(*first) + 1);
  if (!second) return fail(second.error());

  for (auto patched :
       {patch_sender_address(first->sender, source_buffer), patch_receiver_address(first->receivers[0], relay_buffer),
        patch_sender_address(second->sender, relay_buffer),
        patch_receiver_address(second->receivers[0], final_buffer)}) {
    if (!patched) return fail(patched.error());
  }

  PlanProgramBuilder relay;
  if (auto appended = relay.append_scheduled_row(first->receivers[0]); !appended) return fail(appended.error());
  if (auto appended = relay.append_scheduled_row(second->sender); !appended) return fail(appended.error());
  const auto relay_program = std::move(relay).finish(horizon(*second));
  if (!relay_program) return fail(relay_program.error());

  print_program("tile 0 sends", first->sender);
  print_program("tile 736 receives, then forwards", *relay_program);
  print_program("tile 1286 receives", second->receivers[0]);
}
