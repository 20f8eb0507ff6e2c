#include "refusal.hpp"

#include "input.hpp"

namespace velquor::cli {

void write_refusal(std::ostream& err, const std::string& file, const Topology& topology,
                   std::span<const Transfer> transfers, std::string_view message) {
  const std::string name = input_name(file);
  const DescriptionFaults found = description_faults(topology, transfers);
  if (found.faults.empty()) {
    err << "error: " << name << ": " << message << "\n";
    return;
  }
  for (const DescriptionFault& fault : found.faults) err << "error: " << name << ": " << fault.message << "\n";
  if (const std::size_t more = found.total - found.faults.size(); more > 0) {
    err << "error: " << name << ": and " << more << (more == 1 ? " more fault\n" : " more faults\n");
  }
}

}  // namespace velquor::cli
