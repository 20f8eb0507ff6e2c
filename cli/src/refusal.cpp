/*
 * Prints why a description was refused, one line per fault. The two public overloads, for a table
 * and for records, collect faults with `description_faults` and share one writer, which uses the
 * caller's message only when no fault is listed.
 */
#include "refusal.hpp"

#include "input.hpp"

namespace velquor::cli {

namespace {

void write_faults(std::ostream& err, const std::string& file, const DescriptionFaults& found,
                  std::string_view message) {
  const std::string name = input_name(file);
  if (found.faults.empty()) {
    err << "error: " << name << ": " << message << "\n";
    return;
  }
  for (const DescriptionFault& fault : found.faults) err << "error: " << name << ": " << fault.message << "\n";
  // With a total of 12 and 10 listed, this prints `and 2 more faults`. The subtraction is
  // unsigned, so the total must not be below the listed count.
  if (const std::size_t more = found.total - found.faults.size(); more > 0) {
    err << "error: " << name << ": and " << more << (more == 1 ? " more fault\n" : " more faults\n");
  }
}

}  // namespace

void write_refusal(std::ostream& err, const std::string& file, const Topology& topology,
                   const TransferTable& transfers, std::string_view message) {
  write_faults(err, file, description_faults(topology, transfers), message);
}

void write_refusal(std::ostream& err, const std::string& file, const Topology& topology,
                   std::span<const Transfer> transfers, std::string_view message) {
  write_faults(err, file, description_faults(topology, transfers), message);
}

}  // namespace velquor::cli
