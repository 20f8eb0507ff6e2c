// An outside program built against an installed velquor.

#include <velquor/velquor.hpp>

#include <cstdio>
#include <iostream>

int main() {
  static_assert(VELQUOR_VERSION_MAJOR == 0);
  const velquor::Topology topology = velquor::Topology::quarn();
  const auto plan = topology.point_to_point(0, 1286, 3);
  if (!plan) {
    std::cerr << "error: " << plan.error() << '\n';
    return 1;
  }
  const auto program = velquor::assemble_host_xreq_program(0x104, 0x50120);
  if (!program) return 1;
  std::cout << "velquor " << VELQUOR_VERSION << ": " << *plan << '\n';
  // The reference words of this transfer and request.
  const bool exact =
      plan->sender[1] == 0x40A00086 && plan->receiver[3] == 0x64008640 && program->instructions[0] == 0x782A0243;
  return exact ? 0 : 1;
}
